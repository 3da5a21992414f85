#include "NetPlay.h"

#include "JsonLine.h"

#include <algorithm>
#include <limits>

namespace
{
/// cm: a pair this close agrees as well as the network can carry a location. Corrections travel
/// quantised to whole units, up to half a unit off on each axis (0.87 cm in all).
constexpr float CloseDistance = 1.f;

size_t KeyOf(const ATJBullet& Bullet)
{
	return FWeakObjectPtr(&Bullet).GetHashKey();
}

/// Messages of each kind that one direction of a connection carried: put on the wire by the
/// sending end (resends included) and delivered to the receiving end.
void WriteDirection(FJsonLine& Line, const FNetStats& Sender, const FNetStats& Receiver)
{
	Line.BeginObject();
	for (size_t Kind = 0; Kind < size_t(ENetMessageKind::Num); ++Kind)
	{
		const ENetMessageKind MessageKind = ENetMessageKind(Kind);
		// Kinds that did not travel this way are left out: absent means none.
		if (Sender.GetSent(MessageKind).Messages == 0 && Receiver.GetReceived(MessageKind).Messages == 0)
		{
			continue;
		}
		Line.Key(LexToString(MessageKind)).BeginObject();
		Line.Key("sent").Integer(int64(Sender.GetSent(MessageKind).Messages));
		Line.Key("bytes").Integer(int64(Sender.GetSent(MessageKind).Bytes));
		Line.Key("delivered").Integer(int64(Receiver.GetReceived(MessageKind).Messages));
		Line.EndObject();
	}
	Line.EndObject();
}

/// Pairs every impact of the shorter list with one of the longer, both in the order they
/// happened, choosing the pairs whose distances add up least; returns those distances in order.
/// A client does not see exactly the server's impacts: a correction from the server can move its
/// copy past an impact it had not reached yet, or back before one it had already made, so the
/// surplus of either side is left out where it fits the rest best rather than shifting every
/// later pair by one.
std::vector<float> PairImpacts(const std::vector<FVector>& Server, const std::vector<FVector>& Client)
{
	const bool bServerShorter = Server.size() <= Client.size();
	const std::vector<FVector>& Short = bServerShorter ? Server : Client;
	const std::vector<FVector>& Long = bServerShorter ? Client : Server;
	const size_t Rows = Short.size();
	const size_t Columns = Long.size();
	// Cost[A][B]: least total distance pairing the first A of Short with A of the first B of Long.
	constexpr double Unreachable = std::numeric_limits<double>::infinity();
	std::vector<std::vector<double>> Cost(Rows + 1, std::vector<double>(Columns + 1, Unreachable));
	std::fill(Cost[0].begin(), Cost[0].end(), 0.0);
	for (size_t A = 1; A <= Rows; ++A)
	{
		for (size_t B = A; B <= Columns; ++B)
		{
			const double Paired = Cost[A - 1][B - 1] + double(FVector::Dist(Short[A - 1], Long[B - 1]));
			Cost[A][B] = std::min(Cost[A][B - 1], Paired);
		}
	}
	std::vector<float> Distances(Rows);
	for (size_t A = Rows, B = Columns; A > 0; --B)
	{
		// Walks back the choices: where leaving Long[B - 1] out cost no more, it was left out.
		if (Cost[A][B] == Cost[A][B - 1] && B - 1 >= A)
		{
			continue;
		}
		Distances[A - 1] = FVector::Dist(Short[A - 1], Long[B - 1]);
		--A;
	}
	return Distances;
}
}

FNetPlay::FNetPlay(UWorld& ServerWorld, const std::vector<UWorld*>& ClientWorlds, const FNetLinkSettings& Settings)
	: LinkSettings(Settings), Server(ServerWorld, Clock, Settings)
{
	for (UWorld* World : ClientWorlds)
	{
		check(World);
		// Attached before the level is built, so that the level's replicated actors are proxies there
		// from the start.
		Clients.push_back(std::make_unique<FNetClient>(*World));
		ClientRecords.push_back({Clients.back().get(), {}});
	}
}

void FNetPlay::Connect(const std::vector<AActor*>& Players)
{
	check(Server.NumConnections() == 0);
	for (size_t Index = 0; Index < Clients.size(); ++Index)
	{
		Server.AddClient(*Clients[Index], Index < Players.size() ? Players[Index] : nullptr, LinkSettings);
	}
}

FNetPlay::~FNetPlay()
{
	// Clients first: each unhooks itself from its world before the server goes.
	ClientRecords.clear();
	Clients.clear();
}

void FNetPlay::BeginFrame(double DeltaSeconds)
{
	Clock.Advance(DeltaSeconds);
	Server.TickDispatch();
	for (const std::unique_ptr<FNetClient>& Client : Clients)
	{
		Client->TickDispatch();
	}
}

void FNetPlay::EndFrame()
{
	Server.TickFlush();
	for (const std::unique_ptr<FNetClient>& Client : Clients)
	{
		Client->TickFlush();
	}
	// A new bullet gets its net id in the send after its spawn; whatever it hit before that send no
	// client can see, since the copy starts from the bullet's state at the send.
	std::erase_if(Unresolved, [this](size_t Index) {
		FServerBullet& Record = ServerBullets[Index];
		const ATJBullet* Bullet = Record.Bullet.Get();
		if (!Bullet)
		{
			return true;
		}
		Record.NetId = Server.GetNetId(Bullet);
		if (Record.NetId == 0)
		{
			return false;
		}
		Record.FirstReplicated = int32(Record.Activations.size()) - 1;
		return true;
	});
}

void FNetPlay::AddImpact(FActivation& Activation, const FVector& SharedLocation)
{
	++Activation.NumImpacts;
	if (Activation.Impacts.size() < FActivation::MaxKeptImpacts)
	{
		Activation.Impacts.push_back(SharedLocation);
	}
}

int32 FNetPlay::MachineOf(const ATJBullet& Bullet) const
{
	const UWorld* World = Bullet.GetWorld();
	if (World == &Server.GetWorld())
	{
		return -1;
	}
	for (size_t Index = 0; Index < Clients.size(); ++Index)
	{
		if (World == &Clients[Index]->GetWorld())
		{
			return int32(Index);
		}
	}
	return -2;
}

void FNetPlay::OnBulletBeginPlay(ATJBullet& Bullet)
{
	const int32 Machine = MachineOf(Bullet);
	const size_t Key = KeyOf(Bullet);
	if (Machine == -1)
	{
		const auto [It, bNew] = ServerBulletIndex.emplace(Key, ServerBullets.size());
		if (bNew)
		{
			ServerBullets.push_back({TWeakObjectPtr<ATJBullet>(&Bullet), Bullet.GetClass(), Key, 0, -1, {}});
			if (Bullet.bReplicates)
			{
				Unresolved.push_back(It->second);
			}
		}
		ServerBullets[It->second].Activations.emplace_back();
	}
	else if (Machine >= 0)
	{
		// The copy's net id is known before its begin-play runs, both at arrival and at reactivation.
		FClientCopy& Copy = ClientRecords[size_t(Machine)].Copies[Key];
		Copy.Bullet = TWeakObjectPtr<ATJBullet>(&Bullet);
		Copy.NetId = Clients[size_t(Machine)]->GetNetId(&Bullet);
		Copy.Activations.emplace_back();
	}
}

void FNetPlay::OnBulletImpact(ATJBullet& Bullet, const FVector& Location, bool bPredicted)
{
	const int32 Machine = MachineOf(Bullet);
	// Worlds may have different origins; impacts compare in shared coordinates.
	const FVector Shared = UGameplayStatics::RebaseLocalOriginOntoZero(&Bullet, Location);
	if (Machine == -1 && !bPredicted)
	{
		const auto It = ServerBulletIndex.find(KeyOf(Bullet));
		if (It == ServerBulletIndex.end() || ServerBullets[It->second].Activations.empty())
		{
			return;
		}
		FActivation& Activation = ServerBullets[It->second].Activations.back();
		if (Server.GetNetId(&Bullet) == 0)
		{
			++Activation.ImpactsBeforeReplication;
		}
		else
		{
			AddImpact(Activation, Shared);
		}
	}
	else if (Machine >= 0)
	{
		std::unordered_map<size_t, FClientCopy>& Copies = ClientRecords[size_t(Machine)].Copies;
		const auto It = Copies.find(KeyOf(Bullet));
		if (It != Copies.end() && !It->second.Activations.empty())
		{
			AddImpact(It->second.Activations.back(), Shared);
		}
	}
}

void FNetPlay::PrintReport(std::FILE* Out, const FGameEvents& Events, const std::vector<UClass*>& Classes) const
{
	// Each client's copies by net id: the id the server gave the bullet.
	std::vector<std::unordered_map<uint32, const FClientCopy*>> CopiesByNetId(ClientRecords.size());
	for (size_t Client = 0; Client < ClientRecords.size(); ++Client)
	{
		for (const auto& [Key, Copy] : ClientRecords[Client].Copies)
		{
			if (Copy.NetId != 0)
			{
				CopiesByNetId[Client].emplace(Copy.NetId, &Copy);
			}
		}
	}

	for (const UClass* Class : Classes)
	{
		const ATJBullet* Defaults = Class->IsChildOf(ATJBullet::StaticClass()) ? Class->GetDefaultObject<ATJBullet>() : nullptr;
		if (!Defaults || !Defaults->bReplicates)
		{
			continue;
		}
		struct FClientSums
		{
			int32 Reached = 0;
			int32 ClientImpacts = 0;
			int32 Matched = 0;
			int32 Close = 0;
			float MaxDistance = -1.f;
			double DistanceSum = 0.0;
			int32 WorstBullet = -1;
			int32 WorstActivation = -1;
		};
		std::vector<FClientSums> Sums(ClientRecords.size());
		int32 Activations = 0;
		int32 Replicated = 0;
		int32 ServerImpacts = 0;
		int32 BeforeReplication = 0;
		for (const FServerBullet& Record : ServerBullets)
		{
			if (Record.Class != Class)
			{
				continue;
			}
			std::vector<FClientSums> BulletSums(ClientRecords.size());
			for (size_t Index = 0; Index < Record.Activations.size(); ++Index)
			{
				const FActivation& Activation = Record.Activations[Index];
				++Activations;
				BeforeReplication += Activation.ImpactsBeforeReplication;
				if (Record.NetId == 0 || int32(Index) < Record.FirstReplicated)
				{
					continue;
				}
				++Replicated;
				ServerImpacts += Activation.NumImpacts;
				// Reactivations reach the clients reliably and in order, so a copy's activations
				// follow the server's one by one from the one it arrived in.
				const size_t CopyIndex = Index - size_t(Record.FirstReplicated);
				for (size_t Client = 0; Client < ClientRecords.size(); ++Client)
				{
					FClientSums& Sum = Sums[Client];
					const auto Found = CopiesByNetId[Client].find(Record.NetId);
					if (Found == CopiesByNetId[Client].end() || CopyIndex >= Found->second->Activations.size())
					{
						continue;
					}
					const FActivation& Copy = Found->second->Activations[CopyIndex];
					const std::vector<float> Distances = PairImpacts(Activation.Impacts, Copy.Impacts);
					for (FClientSums* Totals : {&Sum, &BulletSums[Client]})
					{
						++Totals->Reached;
						Totals->ClientImpacts += Copy.NumImpacts;
						for (const float Distance : Distances)
						{
							++Totals->Matched;
							Totals->Close += Distance <= CloseDistance ? 1 : 0;
							Totals->DistanceSum += double(Distance);
							if (Distance > Totals->MaxDistance)
							{
								Totals->MaxDistance = Distance;
								Totals->WorstBullet = Events.FindBulletNumber(Record.Key);
								Totals->WorstActivation = int32(Index);
							}
						}
					}
				}
			}
			if (Record.NetId != 0)
			{
				// One line for every replicated bullet, over all its flights that reached the network.
				FJsonLine Line;
				Line.Key("event").String("netBullet");
				Line.Key("bullet").Integer(Events.FindBulletNumber(Record.Key));
				Line.Key("class").String(Class->GetName());
				Line.Key("clients").BeginArray();
				for (size_t Client = 0; Client < BulletSums.size(); ++Client)
				{
					const FClientSums& Sum = BulletSums[Client];
					Line.BeginObject();
					Line.Key("client").Integer(int64(Client));
					Line.Key("reached").Integer(Sum.Reached);
					Line.Key("matched").Integer(Sum.Matched);
					Line.Key("maxDistance");
					Sum.Matched > 0 ? Line.Number(Sum.MaxDistance) : Line.Null();
					Line.EndObject();
				}
				Line.EndArray();
				const std::string Text = Line.Finish();
				std::fwrite(Text.data(), 1, Text.size(), Out);
			}
		}

		FJsonLine Line;
		Line.Key("event").String("netBullets");
		Line.Key("class").String(Class->GetName());
		Line.Key("activations").Integer(Activations);
		Line.Key("replicated").Integer(Replicated);
		Line.Key("serverImpacts").Integer(ServerImpacts);
		Line.Key("impactsBeforeReplication").Integer(BeforeReplication);
		Line.Key("clients").BeginArray();
		for (size_t Client = 0; Client < Sums.size(); ++Client)
		{
			const FClientSums& Sum = Sums[Client];
			Line.BeginObject();
			Line.Key("client").Integer(int64(Client));
			Line.Key("reached").Integer(Sum.Reached);
			Line.Key("clientImpacts").Integer(Sum.ClientImpacts);
			Line.Key("matched").Integer(Sum.Matched);
			Line.Key("within1cm").Integer(Sum.Close);
			if (Sum.Matched > 0)
			{
				Line.Key("maxDistance").Number(Sum.MaxDistance);
				Line.Key("meanDistance").Number(Sum.DistanceSum / double(Sum.Matched));
				Line.Key("worstBullet").Integer(Sum.WorstBullet);
				Line.Key("worstActivation").Integer(Sum.WorstActivation);
			}
			else
			{
				Line.Key("maxDistance").Null();
				Line.Key("meanDistance").Null();
				Line.Key("worstBullet").Null();
				Line.Key("worstActivation").Null();
			}
			Line.EndObject();
		}
		Line.EndArray();
		const std::string Text = Line.Finish();
		std::fwrite(Text.data(), 1, Text.size(), Out);
	}

	for (int32 Index = 0; Index < Server.NumConnections(); ++Index)
	{
		const FNetClient& Client = *Clients[size_t(Index)];
		const FNetStats& ServerEnd = Server.GetConnectionStats(Index);
		const FNetStats& ClientEnd = Client.GetStats();
		FJsonLine Line;
		Line.Key("event").String("netTraffic");
		Line.Key("client").Integer(Index);
		Line.Key("toClient");
		WriteDirection(Line, ServerEnd, ClientEnd);
		Line.Key("toServer");
		WriteDirection(Line, ClientEnd, ServerEnd);
		// The client's end holds both wires of its connection: in from the server, out to it.
		const FNetEndpoint* Endpoint = Client.GetEndpoint();
		Line.Key("lost").BeginObject();
		Line.Key("toClient").Integer(int64(Endpoint ? Endpoint->GetIncoming().NumLost() : 0));
		Line.Key("toServer").Integer(int64(Endpoint ? Endpoint->GetOutgoing().NumLost() : 0));
		Line.EndObject();
		Line.Key("resent").BeginObject();
		Line.Key("toClient").Integer(int64(ServerEnd.Resent));
		Line.Key("toServer").Integer(int64(ClientEnd.Resent));
		Line.EndObject();
		Line.Key("malformed").BeginObject();
		Line.Key("server").Integer(int64(ServerEnd.Malformed));
		Line.Key("client").Integer(int64(ClientEnd.Malformed));
		Line.EndObject();
		const std::string Text = Line.Finish();
		std::fwrite(Text.data(), 1, Text.size(), Out);
	}
}
