#include "FuzzNetSession.h"

#include "EngineLoop.h"
#include "FuzzSupport.h"
#include "GameProject.h"
#include "MapLoader.h"
#include "NetPlay.h"
#include "TJBullet.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <vector>

namespace
{
constexpr float FrameSeconds = 1.f / 60.f;

struct FPacket
{
	int32_t Frame = 0; ///< Put on the wire at the start of this frame, before the ends receive.
	std::vector<uint8> Bytes;
};

bool IsFinite(const FVector& Vector)
{
	return std::isfinite(Vector.X) && std::isfinite(Vector.Y) && std::isfinite(Vector.Z);
}

/// The first actor of World whose location, or bullet whose velocity, is not finite; null when none.
const AActor* FindNonFinite(UWorld& World)
{
	for (AActor* Actor : World.GetActorsOfClass<AActor>())
	{
		const ATJBullet* Bullet = Cast<ATJBullet>(Actor);
		if (!IsFinite(Actor->GetActorLocation()) || (Bullet && !IsFinite(Bullet->Velocity)))
		{
			return Actor;
		}
	}
	return nullptr;
}

/// The default range with the client's part added: client 0 owns the Sentry, and these calls on
/// its copy of the Sentry's barrel make the client send every kind of server call early in play.
/// Without them (a range that no longer has that barrel) the plain range is played.
std::string SessionMap()
{
	static const std::string Text = [] {
		std::ifstream File(FuzzSupport::SourcePath("content/maps/range.json"));
		const std::string Range((std::istreambuf_iterator<char>(File)), std::istreambuf_iterator<char>());
		// In file order: a class may name only the classes before it.
		nlohmann::ordered_json Map = nlohmann::ordered_json::parse(Range, nullptr, false);
		if (Map.is_discarded() || !Map.contains("timeline"))
		{
			return Range;
		}
		const auto Call = [](double Time, const char* Function, nlohmann::ordered_json Args) {
			nlohmann::ordered_json Entry = {{"time", Time}, {"call", Function}, {"target", "Sentry.Barrel"}, {"on", "client 0"}};
			if (!Args.is_null())
			{
				Entry["args"] = std::move(Args);
			}
			return Entry;
		};
		for (nlohmann::ordered_json& Entry : std::vector<nlohmann::ordered_json>{
				 Call(0.2, "Shoot", {{"Trigger", true}}),
				 Call(0.5, "Shoot", {{"Trigger", false}}),
				 Call(0.6, "SwitchFireMode", {{"NewFireMode", "FM_Gatling"}}),
				 Call(0.65, "GatlingSpool", {{"Spool", true}}),
				 Call(0.7, "Shoot", {{"Trigger", true}}),
				 Call(1.1, "Shoot", {{"Trigger", false}}),
				 Call(1.15, "SwitchFireMode", {{"NewFireMode", "FM_Manual"}}),
				 Call(1.2, "Charge", nullptr),
				 Call(1.25, "Shoot", {{"Trigger", true}}),
				 Call(1.5, "UnloadChambered", nullptr),
			 })
		{
			Map["timeline"].push_back(std::move(Entry));
		}
		std::string Error;
		if (!FMap::LoadFromText(Map.dump(), "range.json", Error))
		{
			std::fprintf(stderr, "the client's calls do not fit the range any more (%s); playing the plain range\n", Error.c_str());
			return Range;
		}
		return Map.dump();
	}();
	return Text;
}

/// Plays the range with one client for Frames frames. Before the ends receive in each frame,
/// OnFrame may put packets on the wires.
void Play(int32_t Frames, const std::function<void(int32_t Frame, FNetPlay& Net)>& OnFrame)
{
	FEngineLoop Loop({GetVelmorantModules(), FrameSeconds, 2});
	if (!Loop.PreInit())
	{
		std::abort();
	}
	// The same game on every run: the seed of the bullets' streams is the C run-time's.
	std::srand(1);
	std::string Error;
	std::unique_ptr<FMap> Map = FMap::LoadFromText(SessionMap(), "range.json", Error);
	if (!Map)
	{
		std::fprintf(stderr, "%s\n", Error.c_str());
		std::abort();
	}
	std::unique_ptr<FNetPlay> Net;
	const bool bStarted = Loop.Init([&](const std::vector<UWorld*>& Worlds, std::string&) {
		Net = std::make_unique<FNetPlay>(*Worlds[0], std::vector<UWorld*>{Worlds[1]}, FNetLinkSettings{});
		for (UWorld* World : Worlds)
		{
			Map->BuildWorld(*World);
		}
		Net->Connect({Map->FindPlayer(0)});
		return true;
	});
	if (!bStarted)
	{
		std::abort();
	}
	Loop.OnBeginFrame = [&](int32 Frame) {
		OnFrame(Frame, *Net);
		Net->BeginFrame(FrameSeconds);
		Map->RunTimeline(double(Frame) * FrameSeconds);
	};
	Loop.OnWorldsTicked = [&](int32) { Net->EndFrame(); };
	for (int32_t Frame = 0; Frame < Frames; ++Frame)
	{
		Loop.Tick();
		// Whatever arrived, every world stays finite.
		for (size_t Machine = 0; Machine < Loop.GetWorlds().size(); ++Machine)
		{
			if (const AActor* Actor = FindNonFinite(*Loop.GetWorlds()[Machine]))
			{
				const FVector Location = Actor->GetActorLocation();
				std::fprintf(stderr, "after frame %d the %s's %s (%s) is at (%g, %g, %g)", Frame, Machine == 0 ? "server" : "client",
					Actor->GetName().c_str(), Actor->GetClass()->GetName().c_str(), Location.X, Location.Y, Location.Z);
				if (const ATJBullet* Bullet = Cast<ATJBullet>(Actor))
				{
					std::fprintf(stderr, " with velocity (%g, %g, %g)", Bullet->Velocity.X, Bullet->Velocity.Y, Bullet->Velocity.Z);
				}
				std::fprintf(stderr, "\n");
				std::abort();
			}
		}
	}
	Net.reset();
	Loop.Exit();
	Map.reset();
}

FNetWire& WireInto(ENetFuzzEnd Into, FNetPlay& Net)
{
	return Into == ENetFuzzEnd::Server ? Net.GetServer().GetConnection(0).GetEndpoint().GetIncoming()
									   : Net.GetClient(0).GetEndpoint()->GetIncoming();
}

std::vector<FPacket> Parse(const uint8_t* Data, size_t Size)
{
	std::vector<FPacket> Packets;
	int32_t Frame = 0;
	size_t Position = 0;
	while (Position < Size)
	{
		Frame += Data[Position++];
		size_t Length = 0;
		if (Position + 2 <= Size)
		{
			Length = size_t(Data[Position]) | size_t(Data[Position + 1]) << 8;
			Position += 2;
		}
		else
		{
			Position = Size;
		}
		Length = std::min(Length, Size - Position);
		if (Frame >= NetFuzz::MaxFrames - NetFuzz::TailFrames)
		{
			break;
		}
		Packets.push_back({Frame, std::vector<uint8>(Data + Position, Data + Position + Length)});
		Position += Length;
	}
	return Packets;
}

void Append(std::vector<uint8>& Out, int32_t Gap, const std::vector<uint8>& Bytes)
{
	Out.push_back(uint8(Gap));
	Out.push_back(uint8(Bytes.size() & 0xff));
	Out.push_back(uint8(Bytes.size() >> 8));
	Out.insert(Out.end(), Bytes.begin(), Bytes.end());
}
}

void NetFuzz::Run(ENetFuzzEnd Into, const uint8_t* Data, size_t Size)
{
	const std::vector<FPacket> Packets = Parse(Data, Size);
	const int32_t Frames = Packets.empty() ? TailFrames : std::min(MaxFrames, Packets.back().Frame + TailFrames);
	size_t Next = 0;
	Play(Frames, [&](int32_t Frame, FNetPlay& Net) {
		for (; Next < Packets.size() && Packets[Next].Frame <= Frame; ++Next)
		{
			WireInto(Into, Net).Send(Packets[Next].Bytes);
		}
	});
}

int32_t NetFuzz::Record(ENetFuzzEnd Into, const std::string& Dir)
{
	std::vector<FPacket> Traffic;
	Play(MaxFrames - TailFrames, [&](int32_t Frame, FNetPlay& Net) {
		for (std::vector<uint8>& Bytes : WireInto(Into, Net).GetInFlight())
		{
			Traffic.push_back({Frame, std::move(Bytes)});
		}
	});

	// Windows of a few frames each keep the seeds short, and so the runs.
	constexpr int32_t WindowFrames = 20;
	constexpr size_t MaxPacketsPerSeed = 24;
	std::filesystem::create_directories(Dir);
	int32_t Files = 0;
	const auto WriteSeed = [&](const std::vector<uint8>& Seed, const char* Kind, int32_t Window) {
		if (Seed.empty())
		{
			return;
		}
		std::ofstream(Dir + "/recorded-" + Kind + "-" + std::to_string(Window), std::ios::binary)
			.write(reinterpret_cast<const char*>(Seed.data()), std::streamsize(Seed.size()));
		++Files;
	};
	for (int32_t Window = 0; Window * WindowFrames < MaxFrames - TailFrames; ++Window)
	{
		std::vector<uint8> AsSent;
		std::vector<uint8> Unframed;
		int32_t LastSent = 0;
		int32_t LastUnframed = 0;
		size_t Count = 0;
		for (const FPacket& Packet : Traffic)
		{
			if (Packet.Frame < Window * WindowFrames || Packet.Frame >= (Window + 1) * WindowFrames || Count == MaxPacketsPerSeed)
			{
				continue;
			}
			++Count;
			Append(AsSent, Packet.Frame - LastSent, Packet.Bytes);
			LastSent = Packet.Frame;
			// A reliable frame is 1, a 4-byte sequence number, then the message; an unreliable one is
			// 0, then the message.
			if (Packet.Bytes.size() > 5 && Packet.Bytes[0] == 1)
			{
				std::vector<uint8> Message(Packet.Bytes.begin() + 4, Packet.Bytes.end());
				Message[0] = 0;
				Append(Unframed, Packet.Frame - LastUnframed, Message);
				LastUnframed = Packet.Frame;
			}
		}
		WriteSeed(AsSent, "packets", Window);
		WriteSeed(Unframed, "messages", Window);
	}
	return Files;
}
