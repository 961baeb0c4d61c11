#pragma once

namespace corvella::test
{
/** First argument that turns the test executable into a preset-saving worker process. */
inline constexpr const char* saveWorkerFlag = "--preset-save-worker";

/** First argument that makes it hold the save lock: argv = exe, flag, lock name, release file. It prints
    "locked" once it holds the lock and lets it go when the release file exists. */
inline constexpr const char* lockHolderFlag = "--preset-lock-holder";

/** What a save says when the folder lock stayed busy for the store's whole wait. */
inline constexpr const char* lockBusyMessage = "Another instance is saving presets. Try again.";

/** Lock holder body; returns 0 when it held the lock. */
int runLockHolder (int argc, char** argv);

/** Worker body: argv = exe, flag, folder, worker id, count. Saves `count` presets named "Worker<id>-<i>" and as
    many replacements of the shared preset "Shared" into the folder; returns the number of failed saves. */
int runSaveWorker (int argc, char** argv);

/** The saves one worker makes (also used by the test's own thread). Returns the number of failures. */
int saveMany (const char* folder, int workerId, int count);
} // namespace corvella::test
