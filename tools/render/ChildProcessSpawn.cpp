/*
 * Starts a child process with posix_spawn, handing on this process's environment and redirecting
 * the three standard streams before the program runs.
 */
#include "tools/render/ChildProcessSpawn.h"

#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace corvella::render
{

int spawnChild (const juce::StringArray& command, const juce::File& output, const juce::File& errors, pid_t& child)
{
    std::vector<std::string> words;
    for (const auto& w : command)
        words.push_back (w.toStdString());
    // These pointers lead into the strings of words, so they are taken only once that vector has
    // stopped growing.
    std::vector<char*> argv;
    for (auto& w : words)
        argv.push_back (w.data());
    argv.push_back (nullptr);
    if (words.empty())
        return EINVAL;

    auto pathOf = [] (const juce::File& f)
    { return f == juce::File() ? std::string ("/dev/null") : f.getFullPathName().toStdString(); };
    const auto outPath = pathOf (output), errPath = pathOf (errors);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_addopen (&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen (&actions, STDOUT_FILENO, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // Sharing one open file keeps one write position; opening it twice would let output and errors
    // overwrite each other.
    if (output == errors && output != juce::File())
        posix_spawn_file_actions_adddup2 (&actions, STDOUT_FILENO, STDERR_FILENO);
    else
        posix_spawn_file_actions_addopen (&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The error number is the return value itself, not errno, and argv[0] is used as a path
    // without a PATH search.
    const int spawned = posix_spawn (&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    return spawned;
}

} // namespace corvella::render
