// PulseAudio threaded main loop wrapper: lock, wait with a deadline, operations.
#include "uPulseMainLoop.h"

#include <stdexcept>

TPulseMainLoop::TPulseMainLoop()
{
    FLoop = pa_threaded_mainloop_new();
    if (!FLoop)
        throw std::runtime_error("pa_threaded_mainloop_new failed");
    pa_threaded_mainloop_set_name(FLoop, "zor-pulse");
    if (pa_threaded_mainloop_start(FLoop) < 0) {
        // The destructor does not run when a constructor throws, so the loop must be freed here.
        pa_threaded_mainloop_free(FLoop);
        FLoop = nullptr;
        throw std::runtime_error("pa_threaded_mainloop_start failed");
    }
}

TPulseMainLoop::~TPulseMainLoop()
{
    // Stopping ends the loop thread; freeing the loop first would pull it from under that thread.
    pa_threaded_mainloop_stop(FLoop);
    pa_threaded_mainloop_free(FLoop);
}

pa_mainloop_api* TPulseMainLoop::Api() const
{
    return pa_threaded_mainloop_get_api(FLoop);
}

bool TPulseMainLoop::InLoopThread() const
{
    return pa_threaded_mainloop_in_thread(FLoop) != 0;
}

void TPulseMainLoop::Lock()
{
    pa_threaded_mainloop_lock(FLoop);
}

void TPulseMainLoop::Unlock()
{
    pa_threaded_mainloop_unlock(FLoop);
}

void TPulseMainLoop::Signal()
{
    pa_threaded_mainloop_signal(FLoop, 0);
}

namespace {

struct TDeadline {
    pa_threaded_mainloop* Loop;
    bool Expired = false;
};

// Runs on the loop thread with the lock held. It frees its own timer, and Expired tells WaitUntil
// not to free it again.
void OnDeadline(pa_mainloop_api* Api, pa_time_event* Event, const struct timeval*, void* User)
{
    auto* D = static_cast<TDeadline*>(User);
    D->Expired = true;
    Api->time_free(Event);
    pa_threaded_mainloop_signal(D->Loop, 0);
}

}  // namespace

bool TPulseMainLoop::WaitUntil(const std::function<bool()>& Done, std::chrono::milliseconds Timeout)
{
    if (Done())
        return true;
    TDeadline Deadline{FLoop};
    pa_mainloop_api* A = Api();
    struct timeval When;
    pa_timeval_add(pa_gettimeofday(&When), static_cast<pa_usec_t>(Timeout.count()) * PA_USEC_PER_MSEC);
    pa_time_event* Event = A->time_new(A, &When, OnDeadline, &Deadline);
    // A signal wakes all waiters, whatever it was meant for, so the condition is tested again
    // after each wake-up.
    while (!Done() && !Deadline.Expired)
        pa_threaded_mainloop_wait(FLoop);
    // The timer refers to Deadline on this stack: free it unless it already fired.
    if (!Deadline.Expired)
        A->time_free(Event);
    // Tested once more, so a result that arrives together with the deadline still counts.
    return Done();
}

bool TPulseMainLoop::WaitOperation(pa_operation* Operation, std::chrono::milliseconds Timeout)
{
    if (!Operation)
        return false;
    // The result is not needed: the operation's state below tells completion from time-out and
    // cancellation.
    WaitUntil([Operation] { return pa_operation_get_state(Operation) != PA_OPERATION_RUNNING; }, Timeout);
    const bool Completed = pa_operation_get_state(Operation) == PA_OPERATION_DONE;
    if (!Completed)
        pa_operation_cancel(Operation);
    pa_operation_unref(Operation);
    return Completed;
}
