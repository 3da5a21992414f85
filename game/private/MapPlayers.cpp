/*
 * Ties each client to the actor it plays. LoadPlayers turns actor names into indices into Actors,
 * so the actors must be loaded first. FindPlayer follows such an index into the first built world,
 * the server's.
 */
#include "MapData.h"

#include "CommandLine.h"

#include <fmt/format.h>

#include <algorithm>

using namespace MapJson;

void FMapData::LoadPlayers(const FJson& Value, const std::string& Pointer)
{
	RequireArray(Value, Pointer);
	if (Value.size() > size_t(FGameOptions::MaxClients))
	{
		Fail(Pointer, fmt::format("expected at most {} players, one per client", FGameOptions::MaxClients));
	}
	for (size_t Client = 0; Client < Value.size(); ++Client)
	{
		const std::string Where = Child(Pointer, Client);
		if (Value[Client].is_null())
		{
			// -1 keeps the place, since the position in Players is the client number: ["Tank",
			// null, "Jeep"] makes Jeep the player of client 2.
			Players.push_back(-1);
			continue;
		}
		if (!Value[Client].is_string())
		{
			Fail(Where, fmt::format("expected the name of the actor that client {} owns, or null for none", Client));
		}
		const std::string& Name = ReadName(Value[Client], Where);
		const auto Actor = ActorsByName.find(Name);
		if (Actor == ActorsByName.end())
		{
			Fail(Where, fmt::format("no actor named '{}'", Name));
		}
		const FActorDesc& Desc = Actors[size_t(Actor->second)];
		// Only a replicated actor has a copy on the client, from which the server functions of its
		// barrels reach the server.
		if (!Replicates(Desc))
		{
			Fail(Where, fmt::format("{} is {}, which does not replicate; a player's class needs \"replicates\": true", Name,
				WithArticle(Desc.Class->GetName())));
		}
		const auto Taken = std::find(Players.begin(), Players.end(), Actor->second);
		if (Taken != Players.end())
		{
			Fail(Where, fmt::format("{} is already the player of client {}", Name, Taken - Players.begin()));
		}
		Players.push_back(Actor->second);
	}
}

AActor* FMap::FindPlayer(int32 Client) const
{
	// Guards the indexing below: a client number out of range, a null entry or a map with no built
	// world gives null.
	if (Client < 0 || size_t(Client) >= Data->Players.size() || Data->Players[size_t(Client)] < 0 || Data->Built.empty())
	{
		return nullptr;
	}
	return Data->Built.front().Actors[size_t(Data->Players[size_t(Client)])].Get();
}
