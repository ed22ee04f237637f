// What a direct reader gave for bytes in memory, for the readers' tests.
#ifndef READ_OUTCOME_H
#define READ_OUTCOME_H

#include <string>

#include "DirectRead.h"

struct ReadOutcome {
    DirectReadStatus status = DirectReadStatus::NotHandled;
    LoadedModel model;
    std::string reason;
};

using BytesReader = DirectReadStatus (*)(const char*, std::size_t, LoadedModel*, std::string*);

inline ReadOutcome ReadWith(BytesReader reader, const std::string& bytes)
{
    ReadOutcome outcome;
    outcome.status = reader(bytes.data(), bytes.size(), &outcome.model, &outcome.reason);
    return outcome;
}

#endif
