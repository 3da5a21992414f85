/*
 * Turns bullet, barrel, timeline and on-screen message events into JSON lines on one output
 * stream. Install hooks the bullet classes, and the handlers behind the hooks inform the watcher,
 * filter by world, keep the counters and build lines that go out through Write. A deactivation
 * line is held in PendingDeactivation until its bullet's fate can be read, and Write flushes it
 * first so that lines keep the order of their events. EndFrame has to run each frame to catch
 * bullets that vanished without a deactivation. PrintSummary belongs at the end, when the counters
 * are complete.
 */
#include "GameEvents.h"

#include "Dispatch.h"
#include "JsonLine.h"
#include "ScratchValue.h"

#include <cstring>

namespace
{
// Writes null for a missing object, so that a key already written still gets its value.
void NameOrNull(FJsonLine& Line, const UObject* Object)
{
	if (Object)
	{
		Line.String(Object->GetName());
	}
	else
	{
		Line.Null();
	}
}

/// Writes a reflected value as JSON: numbers, true or false, names and strings; vectors, rotators
/// ([pitch, yaw, roll]) and colours as arrays; objects and classes by name (null for none); enums by
/// value name; arrays and structs (by member name) as arrays and objects.
void WriteValue(FJsonLine& Line, const FPropertyType& Type, const void* Value)
{
	// Each path must write exactly one value, because the caller has already written a key or
	// opened an array for it. Cases that return have done so; those that break get the null at the
	// end.
	switch (Type.Kind)
	{
	case EPropertyKind::Bool: Line.Bool(*static_cast<const bool*>(Value)); return;
	case EPropertyKind::Byte: Line.Integer(*static_cast<const uint8*>(Value)); return;
	case EPropertyKind::Int32: Line.Integer(*static_cast<const int32*>(Value)); return;
	case EPropertyKind::Float: Line.Number(*static_cast<const float*>(Value)); return;
	case EPropertyKind::Name: Line.String(static_cast<const FName*>(Value)->ToString()); return;
	case EPropertyKind::String: Line.String(*static_cast<const std::string*>(Value)); return;
	case EPropertyKind::Enum:
	{
		const UEnum* Enum = Type.Enum();
		const int32 Index = *static_cast<const uint8*>(Value);
		// The byte is taken as a position in the enum's list. Only the upper end needs a check,
		// since a uint8 cannot be negative: with 3 entries, 2 gives a name and 3 is written as the
		// number 3.
		if (Enum && Index < Enum->NumEnums())
		{
			Line.String(Enum->GetNameStringByIndex(Index));
		}
		else
		{
			Line.Integer(Index);
		}
		return;
	}
	case EPropertyKind::Vector: Line.Vector(*static_cast<const FVector*>(Value)); return;
	case EPropertyKind::IntVector:
	{
		const FIntVector& V = *static_cast<const FIntVector*>(Value);
		Line.BeginArray().Integer(V.X).Integer(V.Y).Integer(V.Z).EndArray();
		return;
	}
	case EPropertyKind::Rotator:
	{
		const FRotator& R = *static_cast<const FRotator*>(Value);
		Line.Vector(FVector(R.Pitch, R.Yaw, R.Roll));
		return;
	}
	case EPropertyKind::LinearColor:
	{
		const FLinearColor& C = *static_cast<const FLinearColor*>(Value);
		Line.BeginArray().Number(C.R).Number(C.G).Number(C.B).Number(C.A).EndArray();
		return;
	}
	case EPropertyKind::Color:
	{
		const FColor& C = *static_cast<const FColor*>(Value);
		Line.BeginArray().Integer(C.R).Integer(C.G).Integer(C.B).Integer(C.A).EndArray();
		return;
	}
	case EPropertyKind::Struct:
	{
		const UScriptStruct* Struct = Type.Struct();
		if (!Struct)
		{
			Line.Null();
			return;
		}
		Line.BeginObject();
		for (const FProperty* Member : Struct->GetProperties())
		{
			// Key marks the line so that the value written next takes no comma, even when that
			// value is itself an object or array. The member's address is derived from this
			// struct's own address, which lets structs nest.
			WriteValue(Line.Key(Member->Name.ToString()), *Member->Type, Member->ContainerPtrToValuePtr(Value));
		}
		Line.EndObject();
		return;
	}
	case EPropertyKind::Object:
	case EPropertyKind::WeakObject:
	{
		const UObject* Object = nullptr;
		if (Type.Kind == EPropertyKind::Object && Type.bRawPointer)
		{
			// Copies the pointer's bytes instead of reading them through a cast, because the
			// member may be declared as a pointer to a derived class and reading it as another
			// pointer type would break the aliasing rules.
			std::memcpy(&Object, Value, sizeof Object);
		}
		else
		{
			// TObjectPtr<T> and TWeakObjectPtr<T> are an FWeakObjectPtr and nothing more.
			Object = static_cast<const FWeakObjectPtr*>(Value)->Get();
		}
		// A weak reference whose object is gone gave null above, so it prints the same as one that
		// was never set.
		NameOrNull(Line, Object);
		return;
	}
	case EPropertyKind::Class:
	{
		// TSubclassOf<T> holds one UClass* and nothing else.
		const UClass* Class = nullptr;
		std::memcpy(&Class, Value, sizeof Class);
		if (Class)
		{
			Line.String(Class->GetName());
		}
		else
		{
			Line.Null();
		}
		return;
	}
	case EPropertyKind::Array:
	{
		Line.BeginArray();
		if (Type.Inner)
		{
			const int32 Num = Type.ArrayNum(Value);
			for (int32 Index = 0; Index < Num; ++Index)
			{
				// Each pass gets a new scratch value of the element type, which ArrayGet fills and
				// the recursive call writes. An array without an inner type skips the loop and
				// prints as [].
				FScratchValue Element(*Type.Inner);
				Type.ArrayGet(Value, Index, Element.Get());
				WriteValue(Line, *Type.Inner, Element.Get());
			}
		}
		Line.EndArray();
		return;
	}
	case EPropertyKind::Map:
	case EPropertyKind::MulticastDelegate:
		break;
	}
	// Maps and multicast delegates end here; the null keeps the line valid JSON.
	Line.Null();
}

using FImpactSignature = void(bool, bool, FVector, FVector, FVector, FVector, FVector, FVector, float, AActor*, USceneComponent*, FName,
	UPhysicalMaterial*, FHitResult);
}

// The hooks capture this, so this object must outlive any call to them. They report before calling
// Super, so a line shows the bullet as it was before the content's own handler could change it,
// and lines caused by that handler come after.
void FGameEvents::Install(const std::vector<UClass*>& Classes)
{
	for (UClass* Class : Classes)
	{
		// Overrides lower in a chain reach these through Super, so the topmost content bullet class
		// of each chain is the one place they go: a subclass would otherwise report twice.
		if (!Class->IsChildOf(ATJBullet::StaticClass()) || Class->GetSuperClass()->HasAnyClassFlags(CLASS_Content))
		{
			// With content class A derived from the native bullet and B derived from A, A gets the
			// hooks and B is skipped. B is skipped even when A is not in Classes, so the list
			// needs the whole chain.
			continue;
		}
		ContentClass::OverrideHook<void()>(Class, FName("ReceiveBeginPlay"), [this](UObject& Self, const std::function<void()>& Super) {
			// Raised before the bullet's first step, at spawn and at every reuse from the pool.
			OnBeginPlay(static_cast<ATJBullet&>(Self));
			Super();
		});
		ContentClass::OverrideHook<FImpactSignature>(Class, FName("OnImpact"),
			[this](UObject& Self, const std::function<FImpactSignature>& Super, bool Ricochet, bool PassedThrough, FVector Location,
				FVector IncomingVelocity, FVector Normal, FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float PenetrationDepth,
				AActor* Actor, USceneComponent* Component, FName BoneName, UPhysicalMaterial* PhysMaterial, FHitResult HitResult) {
				OnImpact(static_cast<ATJBullet&>(Self), Ricochet, PassedThrough, Location, IncomingVelocity, Normal, ExitLocation,
					ExitVelocity, Impulse, PenetrationDepth, Actor, Component, BoneName, PhysMaterial, HitResult);
				Super(Ricochet, PassedThrough, Location, IncomingVelocity, Normal, ExitLocation, ExitVelocity, Impulse, PenetrationDepth, Actor,
					Component, BoneName, PhysMaterial, HitResult);
			});
		// Clients resolve their copies' impacts themselves and raise them under another name.
		ContentClass::OverrideHook<FImpactSignature>(Class, FName("OnNetPredictedImpact"),
			[this](UObject& Self, const std::function<FImpactSignature>& Super, bool Ricochet, bool PassedThrough, FVector Location,
				FVector IncomingVelocity, FVector Normal, FVector ExitLocation, FVector ExitVelocity, FVector Impulse, float PenetrationDepth,
				AActor* Actor, USceneComponent* Component, FName BoneName, UPhysicalMaterial* PhysMaterial, FHitResult HitResult) {
				// A predicted impact reaches the watcher alone. It writes no line and changes no
				// counter, which keeps clients' own impacts out of the report.
				if (Watcher)
				{
					Watcher->OnBulletImpact(static_cast<ATJBullet&>(Self), Location, true);
				}
				Super(Ricochet, PassedThrough, Location, IncomingVelocity, Normal, ExitLocation, ExitVelocity, Impulse, PenetrationDepth, Actor,
					Component, BoneName, PhysMaterial, HitResult);
			});
		ContentClass::OverrideHook<void()>(Class, FName("OnDeactivated"), [this](UObject& Self, const std::function<void()>& Super) {
			OnDeactivated(static_cast<ATJBullet&>(Self));
			Super();
		});
	}
}

// For a new key, emplace stores the map's size from before the insertion, so the first bullet gets
// 0 and the second 1. For a known key it changes nothing and the old number comes back. Entries
// must stay in the map: after an erase, the size would repeat a number already given out.
int32 FGameEvents::BulletNumber(const ATJBullet& Bullet, bool& bOutNew)
{
	const auto [It, bInserted] = Numbers.emplace(FWeakObjectPtr(&Bullet).GetHashKey(), int32(Numbers.size()));
	bOutNew = bInserted;
	return It->second;
}

FJsonLine FGameEvents::BeginLine(const char* Event, const UWorld* World)
{
	FJsonLine Line;
	Line.Key("event").String(Event);
	// Named apart from HitResult.Time, which is a fraction of a trace, not a time.
	Line.Key("worldSeconds").Number(World ? World->GetTimeSeconds() : 0.f);
	return Line;
}

void FGameEvents::WriteAnswer(const FTimelineAnswer& Answer)
{
	FJsonLine Line = BeginLine("call", Answer.World);
	if (!Answer.CallName.empty())
	{
		Line.Key("name").String(Answer.CallName);
	}
	// The target's key is present even without a target, while an empty call name or a negative
	// client leaves its key out.
	if (Answer.Target.empty())
	{
		Line.Key("target").Null();
	}
	else
	{
		Line.Key("target").String(Answer.Target);
	}
	if (Answer.Client >= 0)
	{
		Line.Key("client").Integer(Answer.Client);
	}
	Line.Key("function").String(Answer.Function.Name.ToString());
	Line.Key("outputs").BeginObject();
	for (const FProperty& Param : Answer.Function.Params)
	{
		// Inputs and outputs share the block at Answer.Parms, and each property finds its own
		// value in it. Parameters without the out flag are skipped.
		if (Param.HasAnyPropertyFlags(CPF_OutParm))
		{
			WriteValue(Line.Key(Param.Name.ToString()), *Param.Type, Param.ContainerPtrToValuePtr(Answer.Parms));
		}
	}
	Line.EndObject();
	WriteLine(Line);
}

void FGameEvents::WriteLine(const FJsonLine& Line)
{
	Write(Line.Finish());
}

void FGameEvents::Flush()
{
	if (!PendingDeactivation)
	{
		return;
	}
	// A bullet that is not pooled is destroyed at once; a destroyed one reads null.
	FJsonLine Line = std::move(PendingDeactivation->Line);
	Line.Key("pooled").Bool(PendingDeactivation->Bullet.Get() != nullptr);
	// Must come before Write, which calls Flush again: with the optional still set, the two would
	// call each other without end.
	PendingDeactivation.reset();
	Write(Line.Finish());
}

void FGameEvents::EndFrame()
{
	// Finishes the held line even in a frame that destroyed no bullet in flight, when no later
	// Write would do it.
	Flush();
	for (auto It = Flying.begin(); It != Flying.end();)
	{
		// OnDeactivated has already removed its bullet from Flying, so an entry that reads null
		// here was destroyed with no deactivation reported.
		if (It->second.Bullet.Get())
		{
			++It;
			continue;
		}
		const ATJBullet& Bullet = *It->second.Memory;
		FJsonLine Line = BeginLine("deactivate", Bullet.GetWorld());
		Line.Key("bullet").Integer(It->first);
		Line.Key("reason").String("destroyed");
		// Its components went with it, and with them its place.
		Line.Key("location").Null();
		Line.Key("velocity").Vector(Bullet.Velocity);
		Line.Key("pooled").Bool(false);
		Write(Line.Finish());
		// Erasing returns the following entry; stepping the erased iterator instead would be
		// invalid.
		It = Flying.erase(It);
	}
}

void FGameEvents::Write(const std::string& Line)
{
	// Runs in quiet mode too, so the held line is cleared the same way. Quiet drops only the text;
	// numbers and counters go on as usual.
	Flush();
	if (!bQuiet)
	{
		std::fwrite(Line.data(), 1, Line.size(), Out);
	}
}

// Looks up without inserting, so asking about an unseen bullet does not use up a number.
int32 FGameEvents::FindBulletNumber(size_t Key) const
{
	const auto It = Numbers.find(Key);
	return It == Numbers.end() ? -1 : It->second;
}

void FGameEvents::OnBeginPlay(ATJBullet& Bullet)
{
	// Comes before the world filter, because the watcher is told about bullets of every world.
	if (Watcher)
	{
		Watcher->OnBulletBeginPlay(Bullet);
	}
	if (!IsReported(Bullet))
	{
		return;
	}
	bool bNew = false;
	const int32 Number = BulletNumber(Bullet, bNew);
	// Counts flights, not objects: a bullet spawned, pooled and then reused adds 2 here but keeps
	// its one number.
	++Fired;
	Flying[Number] = FFlying{TWeakObjectPtr<ATJBullet>(&Bullet), &Bullet};
	FJsonLine Line = BeginLine(bNew ? "spawn" : "reuse", Bullet.GetWorld());
	Line.Key("bullet").Integer(Number);
	Line.Key("class").String(Bullet.GetClass()->GetName());
	Line.Key("location").Vector(Bullet.GetActorLocation());
	Line.Key("velocity").Vector(Bullet.Velocity);
	Write(Line.Finish());
}

void FGameEvents::OnImpact(ATJBullet& Bullet, bool Ricochet, bool PassedThrough, const FVector& Location, const FVector& IncomingVelocity,
	const FVector& Normal, const FVector& ExitLocation, const FVector& ExitVelocity, const FVector& Impulse, float PenetrationDepth,
	const AActor* Actor, const USceneComponent* Component, FName BoneName, const UPhysicalMaterial* PhysMaterial, const FHitResult& HitResult)
{
	if (Watcher)
	{
		Watcher->OnBulletImpact(Bullet, Location, false);
	}
	if (!IsReported(Bullet))
	{
		return;
	}
	bool bNew = false;
	const int32 Number = BulletNumber(Bullet, bNew);
	++Impacts;
	// An impact with neither flag set is a stop. One with both set would raise both counters, so
	// the three need not add up to Impacts.
	PassThroughs += PassedThrough ? 1 : 0;
	Ricochets += Ricochet ? 1 : 0;
	Stops += (!PassedThrough && !Ricochet) ? 1 : 0;
	// The flight's own rule for ending at an impact, read with the bullet's DespawnVelocity: the
	// deactivation that follows this hook is the impact's.
	const bool bStops = ExitVelocity.Size() < Bullet.DespawnVelocity || (!Ricochet && !PassedThrough && Bullet.DespawnVelocity > 0.f);
	// With DespawnVelocity 100, a ricochet leaving at speed 80 sets the mark and one leaving at
	// 150 clears it. With DespawnVelocity 0 neither test can hold. Clearing matters as much as
	// setting: an old mark would give a later deactivation the wrong reason.
	StoppingBullet = bStops ? std::optional<size_t>(FWeakObjectPtr(&Bullet).GetHashKey()) : std::nullopt;
	FJsonLine Line = BeginLine("impact", Bullet.GetWorld());
	Line.Key("bullet").Integer(Number);
	Line.Key("Ricochet").Bool(Ricochet);
	Line.Key("PassedThrough").Bool(PassedThrough);
	Line.Key("Location").Vector(Location);
	Line.Key("IncomingVelocity").Vector(IncomingVelocity);
	Line.Key("Normal").Vector(Normal);
	Line.Key("ExitLocation").Vector(ExitLocation);
	Line.Key("ExitVelocity").Vector(ExitVelocity);
	Line.Key("Impulse").Vector(Impulse);
	Line.Key("PenetrationDepth").Number(PenetrationDepth);
	NameOrNull(Line.Key("Actor"), Actor);
	NameOrNull(Line.Key("Component"), Component);
	Line.Key("BoneName").String(BoneName.IsNone() ? std::string("None") : BoneName.ToString());
	NameOrNull(Line.Key("PhysMaterial"), PhysMaterial);
	// A nested object, so that its Location and Normal stay apart from the impact's members of the
	// same names.
	Line.Key("HitResult").BeginObject();
	Line.Key("Time").Number(HitResult.Time);
	Line.Key("Location").Vector(HitResult.Location);
	Line.Key("Normal").Vector(HitResult.Normal);
	Line.EndObject();
	Write(Line.Finish());
}

void FGameEvents::OnDeactivated(ATJBullet& Bullet)
{
	if (!IsReported(Bullet))
	{
		return;
	}
	bool bNew = false;
	const int32 Number = BulletNumber(Bullet, bNew);
	const size_t Key = FWeakObjectPtr(&Bullet).GetHashKey();
	const char* Reason = "call";
	// An unset mark equals no key, so it needs no check of its own. The impact is tested first and
	// wins over a life span that has also run out. With InitialLifeSpan 5 and 2 seconds left,
	// neither test holds and the reason stays "call".
	if (StoppingBullet == Key)
	{
		Reason = "impact";
	}
	else if (Bullet.InitialLifeSpan > 0.f && Bullet.GetLifeSpan() <= 0.f)
	{
		// The life-span timer is gone once it has fired; until then it has time left.
		Reason = "lifeSpan";
	}
	// Cleared whatever the reason was, so one mark explains one deactivation at most.
	StoppingBullet.reset();
	// Without this, EndFrame would report a bullet destroyed by its deactivation a second time.
	Flying.erase(Number);
	FJsonLine Line = BeginLine("deactivate", Bullet.GetWorld());
	Line.Key("bullet").Integer(Number);
	Line.Key("reason").String(Reason);
	Line.Key("location").Vector(Bullet.GetActorLocation());
	Line.Key("velocity").Vector(Bullet.Velocity);
	// Finished by the next line: a line waiting already goes out first.
	Flush();
	// The optional has room for one line, so assigning without the flush above would lose the line
	// already waiting.
	PendingDeactivation = FPendingDeactivation{std::move(Line), TWeakObjectPtr<ATJBullet>(&Bullet)};
}

void FGameEvents::WatchBarrel(UTJBarrel& Barrel, const std::string& Path, int32 Client)
{
	// The handlers below write to this record by reference, so it must stay in Barrels for as long
	// as its barrel can raise events.
	Barrels.push_back(std::make_unique<FBarrelRecord>());
	FBarrelRecord& Record = *Barrels.back();
	Record.Path = Path;
	Record.Client = Client;
	// Bound with the barrel as owner: the handlers go with it, and never outlive these events,
	// which outlive the worlds.
	Barrel.BeforeShotFired.AddNative(&Barrel, [this, &Barrel, &Record] { OnBarrelEvent(Barrel, Record, "beforeShotFired"); });
	Barrel.ShotFired.AddNative(&Barrel, [this, &Barrel, &Record] { OnBarrelEvent(Barrel, Record, "shotFired"); });
	Barrel.AmmoDepleted.AddNative(&Barrel, [this, &Barrel, &Record] { OnBarrelEvent(Barrel, Record, "ammoDepleted"); });
	Barrel.ReadyToShoot.AddNative(&Barrel, [this, &Barrel, &Record] { OnBarrelEvent(Barrel, Record, "readyToShoot"); });
}

void FGameEvents::OnBarrelEvent(const UTJBarrel& Barrel, FBarrelRecord& Record, const char* Event)
{
	const bool bDepletion = std::string_view(Event) == "ammoDepleted";
	// An empty barrel that keeps trying raises the event every frame; one line says it.
	const bool bRepeat = bDepletion && Record.bDepleted;
	// Any other event ends the run: depleted, depleted, ready, depleted prints the first, third
	// and fourth.
	Record.bDepleted = bDepletion;
	if (std::string_view(Event) == "shotFired")
	{
		++Record.Shots;
	}
	if (bRepeat)
	{
		return;
	}
	FJsonLine Line = BeginLine(Event, Barrel.GetWorld());
	Line.Key("barrel").String(Record.Path);
	if (Record.Client >= 0)
	{
		Line.Key("client").Integer(Record.Client);
	}
	Write(Line.Finish());
}

void FGameEvents::InstallScreenMessages(const UWorld& ClockWorld)
{
	// Held weakly, so that after the world is destroyed a message prints time 0 instead of reading
	// a dead object. The const_cast only suits the pointer's type; the handler just reads the
	// world.
	const TWeakObjectPtr<UWorld> World(const_cast<UWorld*>(&ClockWorld));
	// The handler captures this, so UninstallScreenMessages has to run before this object is
	// destroyed.
	FOnScreenDebug::Get().OnMessageAdded = [this, World](const FOnScreenMessage& Message) {
		FJsonLine Line = BeginLine("message", World.Get());
		Line.Key("key").Integer(int64(Message.Key));
		Line.Key("color").BeginArray();
		Line.Integer(Message.DisplayColor.R).Integer(Message.DisplayColor.G).Integer(Message.DisplayColor.B).Integer(Message.DisplayColor.A);
		Line.EndArray();
		Line.Key("displayTime").Number(Message.TimeToDisplay);
		Line.Key("text").String(Message.Text);
		Write(Line.Finish());
	};
}

void FGameEvents::UninstallScreenMessages()
{
	FOnScreenDebug::Get().OnMessageAdded = nullptr;
}

void FGameEvents::PrintSummary(const std::vector<UClass*>& Classes)
{
	// Needed because the summary goes straight to Out, past Write and the flush it does.
	Flush();
	FJsonLine Line;
	Line.Key("event").String("summary");
	Line.Key("fired").Integer(Fired);
	Line.Key("impacts").Integer(Impacts);
	Line.Key("passThroughs").Integer(PassThroughs);
	Line.Key("ricochets").Integer(Ricochets);
	Line.Key("stops").Integer(Stops);
	Line.Key("poolSizes").BeginObject();
	for (const UClass* Class : Classes)
	{
		// Unlike in Install, subclasses of content classes are kept, since each class lists its
		// pool under its own name.
		if (!Class->IsChildOf(ATJBullet::StaticClass()))
		{
			continue;
		}
		int32 Pooled = 0;
		for (const TWeakObjectPtr<ATJBullet>& Entry : Class->GetDefaultObject<ATJBullet>()->GetPool())
		{
			// The pool is the class's, shared by every world of the process.
			const ATJBullet* Bullet = Entry.Get();
			// A pool entry whose bullet was destroyed reads null and is not counted.
			Pooled += Bullet && IsReported(*Bullet) ? 1 : 0;
		}
		Line.Key(Class->GetName()).Integer(Pooled);
	}
	Line.EndObject();
	// Left out without barrels, so a map without any keeps its summary as it was.
	if (!Barrels.empty())
	{
		Line.Key("shots").BeginObject();
		for (const std::unique_ptr<FBarrelRecord>& Record : Barrels)
		{
			// Clients' copies are skipped, while a server barrel that never fired is still listed
			// with 0.
			if (Record->Client < 0)
			{
				Line.Key(Record->Path).Integer(Record->Shots);
			}
		}
		Line.EndObject();
	}
	const std::string Text = Line.Finish();
	// Ignores bQuiet, so a quiet run still prints its summary.
	std::fwrite(Text.data(), 1, Text.size(), Out);
}
