#include "RenderThread.h"

FRenderThread::FRenderThread()
	: Thread([this] { Run(); })
{
}

FRenderThread::~FRenderThread()
{
	{
		std::lock_guard Lock(Mutex);
		bStopping = true;
	}
	WorkQueued.notify_one();
	Thread.join();
}

void FRenderThread::Enqueue(std::function<void()> Command)
{
	check(Command);
	{
		std::lock_guard Lock(Mutex);
		check(!bStopping);
		Queue.push_back(std::move(Command));
		++NumEnqueued;
	}
	WorkQueued.notify_one();
}

void FRenderThread::Flush()
{
	check(!IsInRenderThread());
	std::unique_lock Lock(Mutex);
	const uint64 Target = NumEnqueued;
	WorkFinished.wait(Lock, [this, Target] { return NumCompleted >= Target; });
}

void FRenderThread::Run()
{
	std::unique_lock Lock(Mutex);
	for (;;)
	{
		WorkQueued.wait(Lock, [this] { return bStopping || !Queue.empty(); });
		// A stop request still lets the queue drain: proxies handed over before it must be freed here.
		if (Queue.empty())
		{
			return;
		}
		std::function<void()> Command = std::move(Queue.front());
		Queue.pop_front();
		Lock.unlock();
		Command();
		// The command's captures go before it counts as done, so a flush also waits for them.
		Command = nullptr;
		Lock.lock();
		++NumCompleted;
		WorkFinished.notify_all();
	}
}
