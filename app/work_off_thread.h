// Work that can take seconds (an encoder: HEIC takes many) run off the
// window's thread: the window keeps painting and answering meanwhile.
#pragma once

#include <functional>

class QProgressBar;

// Runs `work` on a thread of its own with a busy cursor, `progress` showing a
// busy bar once it has taken long enough, and returns when it is done,
// throwing what it threw. Should the program end meanwhile (Ctrl+Q, the
// window closed), the process ends at once, as asked.
void RunOffThread(QProgressBar* progress, const std::function<void()>& work);
