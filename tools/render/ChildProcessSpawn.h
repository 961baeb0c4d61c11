#pragma once

#include <juce_core/juce_core.h>

#include <sys/types.h>

namespace corvella::render
{

/** Starts a program with an argument vector (never through a shell): command[0] is its path. Its input is
    /dev/null; its standard output goes to `output` and its error stream to `errors` (the same file for
    both when they are equal; a default File for /dev/null). Returns 0 and the child's id, or the error
    number of the failed start. */
int spawnChild (const juce::StringArray& command, const juce::File& output, const juce::File& errors, pid_t& child);

} // namespace corvella::render
