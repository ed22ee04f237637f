// Counts the frames a program under test shows: a small library preloaded into the
// child (LD_PRELOAD) adds one byte to a count file after each glfwSwapBuffers, and
// the count is the file's size. The shaders it compiles are counted alike, in a
// second file beside the first. A test that waits for new frames after an input thus
// waits for the program to have drawn, however fast or slow the machine is.
#ifndef FRAME_COUNTER_H
#define FRAME_COUNTER_H

#include "ProcessRunner.h"

#include <chrono>
#include <map>
#include <string>

class FrameCounter {
public:
    // Counts into countFile, which must not exist yet (a fresh temporary directory's).
    explicit FrameCounter(std::string countFile);

    // Adds to a child's environment what makes it count: the preloaded library after
    // any LD_PRELOAD this process has, and the count file's name. In a sanitizer
    // build it also lets the sanitizer accept a preloaded library.
    void AddTo(std::map<std::string, std::string>& environment) const;

    // The frames shown so far.
    long Frames() const;

    // The shaders compiled so far (glCompileShader calls), counted beside the frames.
    long Compilations() const;

    // Waits until count more frames than at the call have been shown, reading the
    // child's output meanwhile so that its pipes never fill. False, with the reason in
    // *why, when the child ended, wrote stopText (unless empty) to its standard output,
    // or the timeout passed first.
    bool WaitForNewFrames(ProcessRunner& child, long count, const std::string& stopText,
        std::chrono::milliseconds timeout, std::string* why) const;

private:
    std::string countFile;
    std::string compileCountFile;
};

#endif
