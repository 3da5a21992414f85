/*
 * Reads the timeline's calls, checks them at load and makes them as play time passes. LoadTimeline
 * resolves each entry's target, function, machine and arguments into an FCallDesc, so the classes
 * and actors must be loaded first. RunTimeline picks the due calls one by one and hands each to
 * MakeCall, which fills a parameter block, runs the function and passes the block to Answered. A
 * block kept there as Call.Answer feeds the output arguments of later calls, so the order by due
 * time and then file position matters.
 */
#include "MapData.h"

#include "CommandLine.h"
#include "TJBullet.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>

using namespace MapJson;

namespace
{
constexpr double TimelineTolerance = 1e-6; ///< Seconds: a call due within this of a frame's time runs in it.
constexpr int64 MaxRepeat = 1000000;

/// The machine of "on": -1 for "server", N for "client N".
int32 ReadMachine(const FJson& Value, const std::string& Pointer)
{
	const std::string Expected = fmt::format("expected \"server\" or \"client N\" with N from 0 to {}", FGameOptions::MaxClients - 1);
	if (!Value.is_string())
	{
		Fail(Pointer, Expected);
	}
	const std::string& Machine = Value.get_ref<const std::string&>();
	if (Machine == "server")
	{
		return -1;
	}
	constexpr std::string_view Prefix = "client ";
	// substr throws for a start past the end, so the start is clamped: "cli" gives an empty
	// Number, which is refused below, and "client 2" gives "2".
	const std::string_view Number = std::string_view(Machine).substr(std::min(Machine.size(), Prefix.size()));
	int32 Client = 0;
	const auto [End, Error] = std::from_chars(Number.data(), Number.data() + Number.size(), Client);
	// from_chars takes a leading minus, so the digit test is what stops "client -1" from coming
	// out as the server's -1. The End test refuses trailing text: "client 2x" parses 2 but stops
	// at the x. A number too big for int32 sets Error.
	if (!Machine.starts_with(Prefix) || Number.empty() || !std::isdigit(static_cast<unsigned char>(Number.front())) || Error != std::errc()
		|| End != Number.data() + Number.size() || Client >= FGameOptions::MaxClients)
	{
		Fail(Pointer, Expected);
	}
	return Client;
}

/// Steps of one simulated flight of the aim solver or the hit prediction (MaxTime / Step): 100 s at
/// 0.1 ms steps; real calls take a few thousand.
constexpr double MaxFlightSteps = 1000000.0;
/// Iterations of one aim solver call; real calls take a few.
constexpr int64 MaxIterations = 100;

/// The value of a literal float argument; 0 when the call leaves it out.
float LiteralFloat(const FJson& Args, const char* Name)
{
	const FJson* Value = Args.is_object() ? FindMember(Args, Name) : nullptr;
	return Value && Value->is_number() ? Value->get<float>() : 0.f;
}
}

// Recognises the functions by their parameters, not their names: one with float parameters MaxTime
// and Step is checked, others pass. MaxTime 10 with Step 0.01 is about 1000 steps and passes;
// MaxTime 200 with Step 0.0001 is about two million and fails.
void FMapData::CheckSimulatedWork(const FCallDesc& Call, const std::string& ArgsPointer) const
{
	// The aim solver and the hit prediction fly MaxTime / Step steps, the solver NumIterations
	// times: values no game would use could keep one frame busy for hours.
	const FProperty* MaxTimeParam = Call.Function->FindParam(FName("MaxTime"));
	const FProperty* StepParam = Call.Function->FindParam(FName("Step"));
	if (!MaxTimeParam || !StepParam || MaxTimeParam->Type->Kind != EPropertyKind::Float || StepParam->Type->Kind != EPropertyKind::Float)
	{
		return;
	}
	const float MaxTime = LiteralFloat(Call.Args, "MaxTime");
	const float Step = LiteralFloat(Call.Args, "Step");
	if (MaxTime > 0.f && Step > 0.f && double(MaxTime) / double(Step) > MaxFlightSteps)
	{
		Fail(Child(ArgsPointer, "Step"),
			fmt::format("MaxTime / Step asks for {:.3g} steps of simulated flight; at most {}", double(MaxTime) / double(Step), int64(MaxFlightSteps)));
	}
	const FProperty* IterationsParam = Call.Function->FindParam(FName("NumIterations"));
	const FJson* Iterations = IterationsParam && Call.Args.is_object() ? FindMember(Call.Args, "NumIterations") : nullptr;
	if (Iterations && Iterations->is_number_integer() && Iterations->get<int64>() > MaxIterations)
	{
		Fail(Child(ArgsPointer, "NumIterations"), fmt::format("expected at most {} iterations", MaxIterations));
	}
}

// The order of reading matters: the target decides which class the function is looked up in, and
// the function decides whether a target and a client are allowed and which arguments fit.
void FMapData::LoadTimeline(const FJson& Value, const std::string& Pointer)
{
	RequireArray(Value, Pointer);
	for (size_t Index = 0; Index < Value.size(); ++Index)
	{
		const std::string Where = Child(Pointer, Index);
		const FJson& Desc = RequireObject(Value[Index], Where);
		CheckKeys(Desc, Where, {"name", "time", "call", "target", "on", "args", "repeat", "interval"});
		FCallDesc Call;
		Call.Pointer = Where;
		if (const FJson* Name = FindMember(Desc, "name"))
		{
			const std::string NameWhere = Child(Where, "name");
			Call.Name = ReadName(*Name, NameWhere);
			for (const FCallDesc& Earlier : Calls)
			{
				if (Earlier.Name == Call.Name)
				{
					Fail(NameWhere, fmt::format("another timeline call is named {}", Call.Name));
				}
			}
		}
		Call.Time = ReadNumber(RequireMember(Desc, Where, "time"), Child(Where, "time"));
		if (Call.Time < 0.0)
		{
			Fail(Child(Where, "time"), "expected seconds of play, 0 or more");
		}
		if (const FJson* Repeat = FindMember(Desc, "repeat"))
		{
			Call.Repeat = int32(ReadInteger(*Repeat, Child(Where, "repeat"), 1, MaxRepeat));
		}
		if (const FJson* Interval = FindMember(Desc, "interval"))
		{
			Call.Interval = ReadNumber(*Interval, Child(Where, "interval"));
			if (Call.Interval < 0.0)
			{
				Fail(Child(Where, "interval"), "expected seconds, 0 or more");
			}
		}

		// Without a target the function is looked up in ATJBullet, and must be static to pass the
		// checks below.
		const UClass* Owner = ATJBullet::StaticClass();
		if (const FJson* Target = FindMember(Desc, "target"))
		{
			const std::string TargetWhere = Child(Where, "target");
			Call.TargetName = ReadName(*Target, TargetWhere);
			ResolveTarget(Call.TargetName, TargetWhere, Call);
			const FActorDesc& Actor = Actors[size_t(Call.Target)];
			Owner = Call.TargetComponent >= 0 ? Actor.Components[size_t(Call.TargetComponent)].Class : Actor.Class;
			// Shape and mesh bodies are primitive components.
			Owner = Owner ? Owner : UPrimitiveComponent::StaticClass();
		}
		const std::string CallWhere = Child(Where, "call");
		const std::string& FunctionName = ReadName(RequireMember(Desc, Where, "call"), CallWhere);
		Call.Function = Owner->FindFunctionByName(FName(FunctionName));
		if (!Call.Function)
		{
			Fail(CallWhere, fmt::format("{} has no function {}", Owner->GetName(), FunctionName));
		}
		// Scripts call only what is exposed to them; hooks and network functions are the engine's.
		if (!Call.Function->HasAnyFunctionFlags(FUNC_BlueprintCallable))
		{
			Fail(CallWhere, fmt::format("{} cannot be called from a script", FunctionName));
		}
		// A static function takes no target and any other needs one, so past these two checks a
		// non-static call has an index in Call.Target.
		const bool bStatic = Call.Function->HasAnyFunctionFlags(FUNC_Static);
		if (bStatic && Call.Target >= 0)
		{
			Fail(Child(Where, "target"), fmt::format("{} is static; it takes no target", FunctionName));
		}
		if (!bStatic && Call.Target < 0)
		{
			Fail(Where, fmt::format("{} is called on an actor; missing \"target\"", FunctionName));
		}
		if (const FJson* On = FindMember(Desc, "on"))
		{
			const std::string OnWhere = Child(Where, "on");
			Call.Client = ReadMachine(*On, OnWhere);
			// Tested before the next check, which indexes Actors with Call.Target: for a static
			// call that is negative.
			if (Call.Client >= 0 && bStatic)
			{
				Fail(OnWhere, fmt::format("{} is static: it calls no actor's copy, and runs on the server", FunctionName));
			}
			if (Call.Client >= 0 && !Replicates(Actors[size_t(Call.Target)]))
			{
				const FActorDesc& Actor = Actors[size_t(Call.Target)];
				Fail(OnWhere, fmt::format("{} is {}, which does not replicate: client {} holds no copy of the server's {}", Actor.Name,
					WithArticle(Actor.Class->GetName()), Call.Client, Actor.Name));
			}
		}
		if (const FJson* Args = FindMember(Desc, "args"))
		{
			const std::string ArgsWhere = Child(Where, "args");
			RequireObject(*Args, ArgsWhere, "an object of arguments by parameter name");
			for (const auto& Item : Args->items())
			{
				const std::string ArgWhere = Child(ArgsWhere, Item.key());
				const FProperty* Param = Call.Function->FindParam(FName(Item.key()));
				if (!Param || Param->HasAnyPropertyFlags(CPF_ReturnParm))
				{
					std::vector<std::string> Names;
					for (const FProperty& P : Call.Function->Params)
					{
						if (!P.HasAnyPropertyFlags(CPF_ReturnParm))
						{
							Names.push_back(P.Name.ToString());
						}
					}
					Fail(ArgWhere, fmt::format("{} has no parameter {} (parameters: {})", FunctionName, Item.key(), JoinNames(Names)));
				}
				if (Item.value().is_object() && FindMember(Item.value(), "output"))
				{
					Call.OutputArgs.push_back(ReadOutputArg(*Param, Item.value(), ArgWhere, Call));
					continue;
				}
				// No destination is given: the value is only checked here, and MakeCall converts
				// it again into the parameter block.
				ReadValue(*Param->Type, Item.value(), nullptr, ArgWhere, EActorRefs::Allowed);
			}
			// The literal arguments only: those from outputs are filled in at each call.
			Call.Args = *Args;
			for (const FOutputArg& Output : Call.OutputArgs)
			{
				Call.Args.erase(Output.Param->Name.ToString());
			}
		}
		CheckSimulatedWork(Call, Child(Where, "args"));
		// Added last, so while an entry is read Calls holds just the earlier ones, and
		// ReadOutputArg cannot link a call to itself or to a later one.
		Calls.push_back(std::move(Call));
	}
}

FOutputArg FMapData::ReadOutputArg(const FProperty& Param, const FJson& Value, const std::string& Pointer, const FCallDesc& Call) const
{
	const EPropertyKind Kind = Param.Type->Kind;
	if (Kind != EPropertyKind::Vector && Kind != EPropertyKind::Rotator)
	{
		Fail(Pointer, fmt::format("{} is {}; only a vector or rotator parameter takes an earlier call's output", Param.Name.ToString(),
						  Param.Type->Describe()));
	}
	CheckKeys(Value, Pointer, {"output"});
	const std::string Where = Child(Pointer, "output");
	const std::string& Reference = ReadName(*FindMember(Value, "output"), Where);
	// "Call.Output": call names may hold dots, output names do not.
	const size_t Dot = Reference.rfind('.');
	// "Aim.Left.Velocity" splits at position 8 into the call "Aim.Left" and the output "Velocity".
	// Text without a dot, or with nothing on one side of the last one, is refused.
	if (Dot == std::string::npos || Dot == 0 || Dot + 1 == Reference.size())
	{
		Fail(Where, "expected \"CallName.OutputName\", naming an earlier timeline call and one of its outputs");
	}
	const std::string CallName = Reference.substr(0, Dot);
	const std::string OutputName = Reference.substr(Dot + 1);
	FOutputArg Out;
	Out.Param = &Param;
	// Names are unique, so at most one call matches; CallName is not empty, so unnamed calls never
	// do. The link keeps an index, which stays good while Calls grows.
	for (size_t Index = 0; Index < Calls.size(); ++Index)
	{
		if (Calls[Index].Name == CallName)
		{
			Out.Call = int32(Index);
		}
	}
	if (Out.Call < 0)
	{
		Fail(Where, fmt::format("no earlier timeline call is named '{}'", CallName));
	}
	const FCallDesc& Earlier = Calls[size_t(Out.Call)];
	// Calls due at the same time go in file order, so an earlier entry due no later has always
	// answered by the time this one runs.
	if (Earlier.Time > Call.Time)
	{
		Fail(Where, fmt::format("{} is first due at {} s, after this call at {} s", CallName, Earlier.Time, Call.Time));
	}
	const std::string& EarlierFunction = Earlier.Function->Name.ToString();
	Out.Output = Earlier.Function->FindParam(FName(OutputName));
	if (!Out.Output || !Out.Output->HasAnyPropertyFlags(CPF_OutParm))
	{
		std::vector<std::string> Names;
		for (const FProperty& P : Earlier.Function->Params)
		{
			if (P.HasAnyPropertyFlags(CPF_OutParm))
			{
				Names.push_back(P.Name.ToString());
			}
		}
		Fail(Where, fmt::format("{} ({}) has no output {} (outputs: {})", CallName, EarlierFunction, OutputName,
						JoinNames(Names).empty() ? std::string("none") : JoinNames(Names)));
	}
	// MakeCall reads the output's memory as an FVector, so another type let through here would be
	// misread.
	if (Out.Output->Type->Kind != EPropertyKind::Vector)
	{
		Fail(Where, fmt::format("{} of {} is {}, expected a vector", OutputName, CallName, Out.Output->Type->Describe()));
	}
	return Out;
}

// A whole name wins over a split one: an actor called "Tank.Gun" is taken before the component Gun
// of Tank. For "Tank.v2.Gun" the prefix "Tank" is tried, then "Tank.v2". The first prefix that
// names an actor settles it: if Tank exists but has no component "v2.Gun", that is a fault and
// "Tank.v2" is not tried.
void FMapData::ResolveTarget(const std::string& TargetName, const std::string& Pointer, FCallDesc& Call) const
{
	if (const auto Actor = ActorsByName.find(TargetName); Actor != ActorsByName.end())
	{
		Call.Target = Actor->second;
		return;
	}
	// "Actor.Component": names may hold dots themselves, so each dot is tried, leftmost first, until
	// the part before it names an actor.
	for (size_t Dot = TargetName.find('.'); Dot != std::string::npos; Dot = TargetName.find('.', Dot + 1))
	{
		const auto Actor = ActorsByName.find(TargetName.substr(0, Dot));
		if (Actor == ActorsByName.end())
		{
			continue;
		}
		const FActorDesc& Desc = Actors[size_t(Actor->second)];
		const std::string ComponentName = TargetName.substr(Dot + 1);
		const int32 Component = Desc.FindComponent(ComponentName);
		if (Component < 0)
		{
			Fail(Pointer, fmt::format("{} has no component named '{}'", Desc.Name, ComponentName));
		}
		Call.Target = Actor->second;
		Call.TargetComponent = Component;
		return;
	}
	Fail(Pointer, fmt::format("no actor named '{}'", TargetName));
}

void FMapData::MakeCall(FCallDesc& Call)
{
	// Counted before anything can return early. RunTimeline picks a call while Made is below
	// Repeat, so a skipped call left uncounted would be picked again for ever.
	++Call.Made;
	++CallsMade;
	// A call on a client acts on that client's copies: its target and the actors its arguments name.
	const size_t World = Call.Client < 0 ? 0 : size_t(Call.Client) + 1;
	// Built holds the server's world at 0 and client N's at N + 1: a call on client 2 needs index
	// 3, so at least four worlds.
	if (World >= Built.size())
	{
		UE_LOG(LogMap, Log, "{}: {}: the game has no client {}; call skipped", Label, Call.Pointer, Call.Client);
		return;
	}
	ReferenceWorld = World;
	// Puts the index back to 0, the server's world, on every way out, the early returns included.
	struct FRestore
	{
		size_t& Index;
		~FRestore() { Index = 0; }
	} Restore{ReferenceWorld};
	// A new block for each call, since Answered may keep it after this one returns.
	auto Parms = std::make_unique<FFunctionParms>(*Call.Function);
	try
	{
		for (const auto& Item : Call.Args.items())
		{
			const FProperty* Param = Call.Function->FindParam(FName(Item.key()));
			// Converted at each call, not once at load, because an actor's name stands for a
			// different copy in each world. Param is not null, as the name was checked at load.
			ReadValue(*Param->Type, Item.value(), Param->ContainerPtrToValuePtr(Parms->Data()), Child(Call.Pointer + "/args", Item.key()),
				EActorRefs::Allowed);
		}
	}
	catch (const FMapFault& Fault)
	{
		// Checked at load; reaching this is a loader bug, and the call is skipped rather than made half-filled.
		ensure(!"a timeline argument checked at load failed to convert");
		UE_LOG(LogMap, Error, "{}: {}: {}", Label, Fault.Pointer, Fault.Message);
		return;
	}
	for (const FOutputArg& Output : Call.OutputArgs)
	{
		const FCallDesc& Earlier = Calls[size_t(Output.Call)];
		// Due no later and earlier in the file, so made first (checked at load); it has no answer
		// only when its target was gone.
		if (!Earlier.Answer)
		{
			UE_LOG(LogMap, Warning, "{}: {}: {} has not answered; call skipped", Label, Call.Pointer, Earlier.Name);
			return;
		}
		// An earlier call that repeats replaces its answer each time, so this is the latest one.
		const FVector Value = *Output.Output->ValuePtr<FVector>(Earlier.Answer->Data());
		if (Output.Param->Type->Kind == EPropertyKind::Rotator)
		{
			// A direction given for a rotation: the rotation that points along it, without roll.
			*Output.Param->ValuePtr<FRotator>(Parms->Data()) = Value.Rotation();
		}
		else
		{
			*Output.Param->ValuePtr<FVector>(Parms->Data()) = Value;
		}
	}
	// No object is needed, so Invoke gets null. LoadTimeline refuses a client for static
	// functions, so the world passed on is the server's.
	if (Call.Function->HasAnyFunctionFlags(FUNC_Static))
	{
		if (Call.Function->Invoke)
		{
			Call.Function->Invoke(nullptr, Parms->Data());
		}
		Answered(Call, std::move(Parms), Built.empty() ? nullptr : Built.front().World.Get());
		return;
	}
	UObject* Target = Spawned().size() > size_t(Call.Target) ? Spawned()[size_t(Call.Target)].Get() : nullptr;
	if (Target && Call.TargetComponent >= 0)
	{
		const auto& Components = Built[World].Components[size_t(Call.Target)];
		Target = size_t(Call.TargetComponent) < Components.size() ? Components[size_t(Call.TargetComponent)].Get() : nullptr;
	}
	if (!IsValid(Target))
	{
		UE_LOG(LogMap, Warning, "{}: {}: the target is gone; call skipped", Label, Call.Pointer);
		return;
	}
	Target->ProcessEvent(Call.Function, Parms->Data());
	Answered(Call, std::move(Parms), Built[World].World.Get());
}

// Keeps the block of a function that has out parameters, replacing that call's previous answer.
// The listener hears only of pure functions; the answers of others are stored without a report.
void FMapData::Answered(FCallDesc& Call, std::unique_ptr<FFunctionParms> Parms, const UWorld* World)
{
	const bool bHasOutputs = std::any_of(Call.Function->Params.begin(), Call.Function->Params.end(),
		[](const FProperty& Param) { return Param.HasAnyPropertyFlags(CPF_OutParm); });
	if (!bHasOutputs)
	{
		return;
	}
	if (OnAnswer && Call.Function->HasAnyFunctionFlags(FUNC_BlueprintPure))
	{
		OnAnswer(FTimelineAnswer{Call.Name, Call.TargetName, *Call.Function, Parms->Data(), World, Call.Client});
	}
	// Comes after the listener, which reads the block: the move leaves Parms empty.
	Call.Answer = std::move(Parms);
}

// Works through the due calls in order of due time, also when TimeSeconds has jumped past several.
// The list is searched afresh after each call, because making one can change when it is next due.
void FMap::RunTimeline(double TimeSeconds)
{
	for (;;)
	{
		FCallDesc* Next = nullptr;
		for (FCallDesc& Call : Data->Calls)
		{
			// The strict < keeps the earlier entry on a tie: two calls due at 2.0 run in file
			// order, which output arguments rely on. With the tolerance, a call due at 1.0 runs in
			// a frame at 0.9999995.
			if (Call.Made < Call.Repeat && Call.NextTime() <= TimeSeconds + TimelineTolerance && (!Next || Call.NextTime() < Next->NextTime()))
			{
				Next = &Call;
			}
		}
		if (!Next)
		{
			return;
		}
		Data->MakeCall(*Next);
	}
}

int32 FMap::GetCallsMade() const
{
	// Includes skipped calls, as MakeCall counts before it checks.
	return Data->CallsMade;
}

void FMap::SetAnswerListener(std::function<void(const FTimelineAnswer&)> Listener)
{
	Data->OnAnswer = std::move(Listener);
}
