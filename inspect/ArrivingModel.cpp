/*
 * Hands a stage from the loading thread to the window: Reach sets it under guard and wakes the
 * waiters, WaitPast sleeps until the stage has moved on.
 */
#include "ArrivingModel.h"

void ArrivingModel::Loaded(bool ok)
{
    Reach(ok ? Stage::Loaded : Stage::Failed);
}

void ArrivingModel::Analysed()
{
    Reach(Stage::Analysed);
}

bool ArrivingModel::WaitLoaded()
{
    return WaitPast(Stage::Loading) != Stage::Failed;
}

void ArrivingModel::WaitAnalysed()
{
    if (WaitPast(Stage::Loading) == Stage::Loaded)
        WaitPast(Stage::Loaded);
}

void ArrivingModel::Reach(Stage stage)
{
    {
        const std::lock_guard<std::mutex> lock(guard);
        current = stage;
    }
    reached.notify_all();
}

ArrivingModel::Stage ArrivingModel::WaitPast(Stage stage)
{
    std::unique_lock<std::mutex> lock(guard);
    // The predicate covers a stage reached before the wait began, and spurious wakeups.
    reached.wait(lock, [&] { return current != stage; });
    return current;
}
