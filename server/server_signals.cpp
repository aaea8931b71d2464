/*
 * Blocks, unblocks or drains one fixed set of signals in the calling thread; a mask change passes
 * to threads started later, not to those already running.
 */
#include "server/server_signals.h"

#include <pthread.h>

#include "common/fatal.h"

namespace zav {
namespace {

sigset_t server_signal_set() {
    sigset_t set;
    sigemptyset(&set);
    for (int signal_number : SERVER_SIGNALS) sigaddset(&set, signal_number);
    return set;
}

// `previous`, when given, receives the mask as it was.
void change_mask(int how, sigset_t* previous) {
    const sigset_t set = server_signal_set();
    if (const int error_number = ::pthread_sigmask(how, &set, previous)) {
        fatal_errno("failed to change the thread's signal mask", error_number);
    }
}

}  // namespace

void block_server_signals() { change_mask(SIG_BLOCK, nullptr); }

void unblock_server_signals() { change_mask(SIG_UNBLOCK, nullptr); }

void discard_server_signals_for_good() {
    // sigwait needs its signals blocked beforehand; an unblocked one could be delivered the
    // ordinary way instead.
    change_mask(SIG_BLOCK, nullptr);
    const sigset_t set = server_signal_set();
    for (;;) {
        int taken = 0;
        ::sigwait(&set, &taken);
    }
}

ServerSignalsBlocked::ServerSignalsBlocked() { change_mask(SIG_BLOCK, &previous_); }

// Puts the whole saved mask back, so signals already blocked before this object stay blocked.
ServerSignalsBlocked::~ServerSignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }

}  // namespace zav
