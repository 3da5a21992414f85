#pragma once

#include "CoreTypes.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

/// The render thread: runs the commands the game thread enqueues, one at a time, in the order they
/// were enqueued. Everything the render thread owns (scene proxies, frames being drawn) is reached
/// only through these commands, so the queue's lock is the one hand-over between the threads.
class FRenderThread
{
public:
	/// Starts the thread.
	FRenderThread();
	/// Runs every command still queued, then joins the thread.
	~FRenderThread();
	FRenderThread(const FRenderThread&) = delete;
	FRenderThread& operator=(const FRenderThread&) = delete;

	/// Any thread: queues Command to run on the render thread after every command queued before it.
	void Enqueue(std::function<void()> Command);
	/// Game thread: waits until every command queued so far has run. Never call it on the render thread.
	void Flush();
	/// True on the render thread itself.
	bool IsInRenderThread() const { return std::this_thread::get_id() == Thread.get_id(); }
	std::thread::id GetThreadId() const { return Thread.get_id(); }

private:
	void Run();

	std::mutex Mutex;
	std::condition_variable WorkQueued;   ///< Signalled when a command is queued or the thread is to stop.
	std::condition_variable WorkFinished; ///< Signalled after each command has run.
	std::deque<std::function<void()>> Queue; ///< Guarded by Mutex.
	uint64 NumEnqueued = 0;  ///< Guarded by Mutex.
	uint64 NumCompleted = 0; ///< Guarded by Mutex.
	bool bStopping = false;  ///< Guarded by Mutex.
	std::thread Thread;      ///< Declared last: it starts once everything above is built.
};
