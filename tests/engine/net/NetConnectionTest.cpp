#include "NetTestSession.h"

#include <gtest/gtest.h>

namespace
{
FNetLinkSettings WithTimeout(float Seconds)
{
	FNetLinkSettings Settings;
	Settings.TimeoutSeconds = Seconds;
	return Settings;
}
}

TEST(NetConnection, ASilentClientIsClosedAtTheTimeoutWithItsQueuesAndTheOthersPlayOn)
{
	constexpr float Timeout = 2.f;
	FNetTestSession Session(WithTimeout(Timeout));
	ANetTestActor* Actor = Session.Spawn(FVector(0.f, 0.f, 0.f));
	Session.Frames(5);
	// Client A's link loses everything from now on, both ways.
	FNetLinkSettings Dead = WithTimeout(Timeout);
	Dead.LossProbability = 1.f;
	Session.Server.SetLinkSettings(0, Dead);

	FNetLogCapture Log;
	const FNetConnection& Silent = Session.Server.GetConnection(0);
	int32 Frames = 0;
	for (; Frames < 600 && Silent.IsOpen(); ++Frames)
	{
		Actor->ReliableMulticast(Frames);
		Actor->Health = float(Frames);
		Session.Frame();
	}
	EXPECT_FALSE(Silent.IsOpen());
	EXPECT_NEAR(float(Frames) * FNetTestSession::FrameSeconds, Timeout, 2.f * FNetTestSession::FrameSeconds);
	EXPECT_EQ(Log.Count("Connection 0: closed: nothing heard from the client"), 1);
	EXPECT_FALSE(Session.ClientA.IsConnected());
	EXPECT_EQ(Log.Count("Connection to the server closed"), 1);

	// The game goes on: what is sent after the close reaches client B, and nothing piles up for A.
	for (int32 Frame = 0; Frame < 120; ++Frame)
	{
		Actor->ReliableMulticast(1000 + Frame);
		Session.Frame();
	}
	EXPECT_EQ(Silent.NumChannels(), 0);
	EXPECT_EQ(Session.Server.GetConnection(0).GetEndpoint().NumUnacked(), 0);
	EXPECT_EQ(Session.ClientA.GetEndpoint()->NumUnacked(), 0);
	EXPECT_EQ(Session.ClientA.GetEndpoint()->GetIncoming().GetInFlight().size(), 0u);
	EXPECT_TRUE(Session.ClientB.IsConnected());
	ASSERT_TRUE(Session.Settle());
	const ANetTestActor* OnB = Session.OnB(Actor);
	ASSERT_NE(OnB, nullptr);
	ASSERT_EQ(OnB->ReliableReceived.size(), size_t(Frames + 120));
	EXPECT_EQ(OnB->ReliableReceived.back(), 1119);
	EXPECT_EQ(OnB->Health, float(Frames - 1));
	EXPECT_EQ(Log.Count("closed"), 2);
}

TEST(NetConnection, AnIdleConnectionStaysOpenPastTheTimeout)
{
	FNetTestSession Session(WithTimeout(1.f));
	Session.Spawn(FVector(0.f, 0.f, 0.f));
	ASSERT_TRUE(Session.Settle());
	FNetLogCapture Log;
	// Ten timeouts without a message to send either way: only the ends' keep-alives travel.
	Session.Frames(600);
	EXPECT_TRUE(Session.ClientA.IsConnected());
	EXPECT_TRUE(Session.ClientB.IsConnected());
	EXPECT_TRUE(Session.Server.GetConnection(0).IsOpen());
	EXPECT_TRUE(Session.Server.GetConnection(1).IsOpen());
	EXPECT_EQ(Log.Count("closed"), 0);
	// About two keep-alives a second, and no more.
	const uint64 Acks = Session.ClientB.GetStats().GetSent(ENetMessageKind::Ack).Messages;
	EXPECT_GE(Acks, 18u);
	EXPECT_LE(Acks, 40u);
}
