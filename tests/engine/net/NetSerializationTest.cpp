/*
 * Checks that reflected values survive the trip into bytes and back, and that bytes outside a
 * type's range are refused. A payload struct with many property kinds goes through
 * NetSerialize::WriteValue into an FNetWriter, and ReadValue rebuilds it from an FNetReader into
 * an FNetValue, both steered by the same reflected type. Object references cross as numeric ids,
 * so the two directions need object maps that agree. Several tests lay out bytes by hand instead,
 * which also pins the wire format: integers are little-endian, and strings and arrays start with a
 * 32-bit length.
 */
#include "NetSerialization.h"
#include "NetTestSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

/// Every kind of value the network carries, in one reflected struct.
struct FNetTestPayload
{
	bool bFlag = false;
	uint8 Byte = 0;
	int32 Count = 0;
	float Ratio = 0.f;
	FName Label;
	std::string Text;
	ENetRole Role = ROLE_None;
	FVector Vector;
	FIntVector Cell;
	FRotator Rotation;
	FLinearColor Tint;
	FColor Color;
	FVector_NetQuantize Whole;
	// The default has to be a unit vector: a zero normal marks the writer unsendable, so a payload
	// that leaves this field alone could not pass as the sane case further down.
	FVector_NetQuantizeNormal Normal{FVector(0.f, 0.f, 1.f)};
	FRandomStream Stream;
	TArray<int32> Numbers;
	TArray<bool> Flags;
	TArray<FName> Names;
	TSubclassOf<AActor> Kind;
	AActor* Who = nullptr;
	TObjectPtr<ANetTestActor> Typed;

	static UScriptStruct* StaticStruct();
};

// Reflection sees only what is registered here. A new field needs a line in this list, or it would
// not reach the bytes and the copy would keep its default.
IMPLEMENT_STRUCT(FNetTestPayload, "NetTestPayload", "/Script/Tests", [](TStructBuilder<FNetTestPayload>& B) {
	TJ_PROPERTY(B, FNetTestPayload, bFlag, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Byte, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Count, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Ratio, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Label, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Text, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Role, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Vector, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Cell, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Rotation, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Tint, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Color, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Whole, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Normal, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Stream, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Numbers, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Flags, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Names, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Kind, CPF_None);
	TJ_PROPERTY(B, FNetTestPayload, Who, CPF_None);
	// Keep this registration last: ReferencesThatDoNotFitReadAsNull patches the last four bytes of
	// an encoded payload and counts on them being the id of this reference.
	TJ_PROPERTY(B, FNetTestPayload, Typed, CPF_None);
})

namespace
{
/// Two objects known by id; everything else is unknown.
class FTwoObjects : public INetObjectMap
{
public:
	UObject* First = nullptr;
	UObject* Second = nullptr;
	// Id 0 means unknown. Pointers are compared in order, so with Second left null a null Object
	// gives id 2, and GetObjectForNetId(2) hands null back, which keeps the two directions
	// consistent.
	uint32 GetNetIdForObject(const UObject* Object) const override { return Object == First ? 1 : Object == Second ? 2 : 0; }
	UObject* GetObjectForNetId(uint32 NetId) const override { return NetId == 1 ? First : NetId == 2 ? Second : nullptr; }
};

// The bytes carry no type tags, so reader and writer must be given this same descriptor to agree
// on the order and width of the fields.
const FPropertyType& PayloadType()
{
	return Reflection::TypeOf<FNetTestPayload>();
}
}

TEST(NetSerialize, EveryKindRoundTrips)
{
	FTestWorld World;
	AActor* Plain = World.CreateActor();
	AActor* Typed = World.CreateActor(FVector::ZeroVector, NetTestActorClass());
	FTwoObjects Objects;
	Objects.First = Plain;
	Objects.Second = Typed;

	FNetTestPayload In;
	In.bFlag = true;
	In.Byte = 200;
	In.Count = -123456;
	// Negative zero compares equal to 0, so the check after decoding looks at the sign bit; an
	// equality test would pass even if the sign were lost.
	In.Ratio = -0.f;
	In.Label = FName("Muzzle");
	// The explicit length of 9 keeps the embedded zero byte. Built from the literal alone, the
	// string would end after "with", and the length-prefixed encoding would go untested for such
	// bytes.
	In.Text = std::string("with\0zero", 9);
	In.Role = ROLE_AutonomousProxy;
	// A huge and a denormal value are both finite and must come back bit for bit, so neither range
	// checks nor rounding may touch a plain FVector.
	In.Vector = FVector(1.25f, -1e30f, std::numeric_limits<float>::denorm_min());
	In.Cell = FIntVector(-1, 2, 2147483647);
	In.Rotation = FRotator(-90.f, 359.5f, 0.1f);
	In.Tint = FLinearColor{0.1f, 0.2f, 0.3f, 0.4f};
	In.Color = FColor(1, 2, 3, 4);
	In.Whole = FVector(0.f, 0.f, 0.f);
	In.Normal = FVector(0.f, -1.f, 0.f);
	In.Stream = FRandomStream(42);
	// Advances the stream past its starting state, so that a copy rebuilt from the seed 42 alone
	// would not compare equal.
	In.Stream.MutateSeed();
	In.Numbers = {5, -5, 0};
	In.Flags = {true, false, true, true};
	In.Names = {FName("A"), NAME_None, FName("C")};
	In.Kind = NetTestActorClass();
	In.Who = Typed;
	In.Typed = static_cast<ANetTestActor*>(Typed);

	FNetWriter Writer;
	NetSerialize::WriteValue(Writer, PayloadType(), &In, &Objects);
	FNetValue Out(PayloadType());
	FNetReader Reader(Writer.GetBuffer());
	ASSERT_TRUE(NetSerialize::ReadValue(Reader, PayloadType(), Out.Get(), &Objects));
	// The reader must consume exactly what the writer produced; bytes left over would be taken for
	// the start of whatever follows in a message.
	EXPECT_TRUE(Reader.AtEnd());
	const FNetTestPayload& Got = *static_cast<const FNetTestPayload*>(Out.Get());
	EXPECT_EQ(Got.bFlag, In.bFlag);
	EXPECT_EQ(Got.Byte, In.Byte);
	EXPECT_EQ(Got.Count, In.Count);
	EXPECT_TRUE(std::signbit(Got.Ratio));
	EXPECT_EQ(Got.Label, In.Label);
	EXPECT_EQ(Got.Text, In.Text);
	EXPECT_EQ(Got.Role, In.Role);
	EXPECT_EQ(Got.Vector, In.Vector);
	EXPECT_EQ(Got.Cell, In.Cell);
	EXPECT_EQ(Got.Rotation, In.Rotation);
	EXPECT_EQ(Got.Tint, In.Tint);
	EXPECT_EQ(Got.Color, In.Color);
	// Exact comparison works because -1 travels as -32767 and converts back to exactly -1; a
	// slanted normal would come back rounded.
	EXPECT_EQ(FVector(Got.Normal), FVector(0.f, -1.f, 0.f));
	EXPECT_EQ(Got.Stream, In.Stream);
	EXPECT_EQ(Got.Numbers, In.Numbers);
	EXPECT_EQ(Got.Flags, In.Flags);
	EXPECT_EQ(Got.Names, In.Names);
	EXPECT_EQ(Got.Kind.Get(), NetTestActorClass());
	EXPECT_EQ(Got.Who, Typed);
	EXPECT_EQ(Got.Typed.Get(), Typed);

	// Every strict prefix of the bytes fails to decode.
	const std::vector<uint8>& Bytes = Writer.GetBuffer();
	// Length 0 covers the empty buffer, and the last pass cuts one byte off the final object id.
	// Each pass decodes into a fresh value, so nothing from an earlier partial read can carry
	// over.
	for (size_t Length = 0; Length < Bytes.size(); ++Length)
	{
		FNetValue Partial(PayloadType());
		FNetReader Short(Bytes.data(), Length);
		EXPECT_FALSE(NetSerialize::ReadValue(Short, PayloadType(), Partial.Get(), &Objects)) << Length;
	}
}

TEST(NetSerialize, WholeUnitsRoundHalvesUpAndClamp)
{
	struct FCase
	{
		const char* Name;
		float In;
		int32 Expected;
	};
	// The finite cases follow floor(x + 0.5): 1.5 gives floor(2.0) = 2, -1.5 gives floor(-1.0) =
	// -1 and -2.51 gives floor(-2.01) = -3. NaN and values outside int32 need handling before the
	// cast, since converting them directly is undefined in C++.
	const FCase Cases[] = {
		{"Zero", 0.f, 0},
		{"HalfUp", 1.5f, 2},
		{"NegativeHalfUp", -1.5f, -1},
		{"BelowHalf", 2.49f, 2},
		{"NegativeBelowHalf", -2.51f, -3},
		{"Large", 16777216.f, 16777216},
		{"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
		{"TooLarge", 1e20f, 2147483647},
		{"TooSmall", -1e20f, int32(-2147483647 - 1)},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(NetSerialize::QuantizeWhole(Case.In), Case.Expected);
	}
}

TEST(NetSerialize, NormalsTravelIn32767thsClampedToPlusMinusOne)
{
	struct FCase
	{
		const char* Name;
		float In;
		int16 Expected;
	};
	// The scale is symmetric, so 1 and -1 map to 32767 and -32767, and -32768 is not a result.
	// Half gives 0.5 * 32767 = 16383.5, which rounds to 16384.
	const FCase Cases[] = {
		{"One", 1.f, 32767},
		{"MinusOne", -1.f, -32767},
		{"Half", 0.5f, 16384},
		{"AboveOne", 2.f, 32767},
		{"BelowMinusOne", -7.f, -32767},
		{"NaN", std::numeric_limits<float>::quiet_NaN(), 0},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_EQ(NetSerialize::QuantizeNormal(Case.In), Case.Expected);
	}
	EXPECT_EQ(NetSerialize::DequantizeNormal(32767), 1.f);
	EXPECT_EQ(NetSerialize::DequantizeNormal(-32767), -1.f);
}

TEST(NetSerialize, ReferencesThatDoNotFitReadAsNull)
{
	FTestWorld World;
	AActor* Plain = World.CreateActor();
	FTwoObjects Objects;
	Objects.First = Plain;

	FNetTestPayload In;
	In.Typed = nullptr;
	FNetWriter Writer;
	NetSerialize::WriteValue(Writer, PayloadType(), &In, &Objects);
	std::vector<uint8> Bytes = Writer.Release();
	// Point the typed reference (the last four bytes) at the plain actor, which is not of its class.
	Bytes[Bytes.size() - 4] = 1;
	FNetValue Out(PayloadType());
	FNetReader Reader(Bytes);
	// A reference of the wrong class is not a decoding error: the read succeeds and just that
	// field turns null, so the other fields of the payload are kept.
	ASSERT_TRUE(NetSerialize::ReadValue(Reader, PayloadType(), Out.Get(), &Objects));
	EXPECT_EQ(static_cast<const FNetTestPayload*>(Out.Get())->Typed.Get(), nullptr);

	// A class path that names an object class outside the reference's base reads as no class.
	const FPropertyType& ClassType = Reflection::TypeOf<TSubclassOf<AActor>>();
	FNetWriter ClassWriter;
	// A class reference travels as its path string, so writing the path by hand gives the same
	// bytes a sender would. UWorld is a real class but does not derive from AActor.
	ClassWriter.WriteString(UWorld::StaticClass()->GetPathName());
	FNetValue ClassOut(ClassType);
	FNetReader ClassReader(ClassWriter.GetBuffer());
	ASSERT_TRUE(NetSerialize::ReadValue(ClassReader, ClassType, ClassOut.Get(), &Objects));
	EXPECT_EQ(static_cast<const TSubclassOf<AActor>*>(ClassOut.Get())->Get(), nullptr);
}

TEST(NetSerialize, MalformedValuesFailWithoutAllocating)
{
	struct FCase
	{
		const char* Name;
		const FPropertyType* Type;
		std::vector<uint8> Bytes;
	};
	// The lengths claim more than the buffer holds: 0x7FFFFFFF characters with one present, 3
	// bools with one present, and one int32 with two of its four bytes. A length has to be
	// compared with the bytes left before storage is sized from it, as 0xFFFFFFFF int32 elements
	// would ask for about 16 GiB.
	const FCase Cases[] = {
		{"BoolOfTwo", &Reflection::TypeOf<bool>(), {2}},
		{"StringLongerThanTheData", &Reflection::TypeOf<std::string>(), {0xFF, 0xFF, 0xFF, 0x7F, 'a'}},
		{"ArrayOfFourBillion", &Reflection::TypeOf<TArray<int32>>(), {0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0}},
		{"ArrayLongerThanTheData", &Reflection::TypeOf<TArray<bool>>(), {3, 0, 0, 0, 1}},
		{"ArrayElementCut", &Reflection::TypeOf<TArray<int32>>(), {1, 0, 0, 0, 1, 2}},
		{"Empty", &Reflection::TypeOf<float>(), {}},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FNetValue Out(*Case.Type);
		FNetReader Reader(Case.Bytes);
		// A null object map is enough here because none of these types contains an object
		// reference.
		EXPECT_FALSE(NetSerialize::ReadValue(Reader, *Case.Type, Out.Get(), nullptr));
		EXPECT_TRUE(Reader.IsError());
	}
}

namespace
{
// Release is called without looking at the writer's unsendable mark, so NaN and infinity can be
// put into the table of values a reader must refuse.
std::vector<uint8> FloatBytes(std::initializer_list<float> Values)
{
	FNetWriter Writer;
	for (const float Value : Values)
	{
		Writer.WriteFloat(Value);
	}
	return Writer.Release();
}

std::vector<uint8> Int32Bytes(std::initializer_list<int32> Values)
{
	FNetWriter Writer;
	for (const int32 Value : Values)
	{
		Writer.WriteInt32(Value);
	}
	return Writer.Release();
}

std::vector<uint8> Int16Bytes(std::initializer_list<int32> Values)
{
	FNetWriter Writer;
	for (const int32 Value : Values)
	{
		// The casts keep the two's complement bits, so -32767 goes out as 0x8001. Taking int32
		// lets the table list plain literals, -32768 among them.
		Writer.WriteUInt16(uint16(int16(Value)));
	}
	return Writer.Release();
}
}

TEST(NetSerialize, ValuesTheirTypeCannotCarryDoNotDecode)
{
	constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
	constexpr float Inf = std::numeric_limits<float>::infinity();
	// The range is inclusive at both ends: Range and -Range decode, while one unit further in
	// either direction fails.
	constexpr int32 Range = NetSerialize::MaxQuantizedWhole;
	const FPropertyType& Whole = Reflection::TypeOf<FVector_NetQuantize>();
	const FPropertyType& Normal = Reflection::TypeOf<FVector_NetQuantizeNormal>();
	struct FCase
	{
		const char* Name;
		const FPropertyType* Type;
		std::vector<uint8> Bytes;
		bool bDecodes;
	};
	// A normal must have roughly unit length. (32767, 32767, 0) is about 1.41 long, and -32768
	// lies just past -1. The vector (0.48, 0.64, -0.6) has length 1, but its parts are rounded
	// separately, so the length check needs some tolerance or honest normals would be refused.
	const FCase Cases[] = {
		{"FloatNaN", &Reflection::TypeOf<float>(), FloatBytes({NaN}), false},
		{"FloatInfinity", &Reflection::TypeOf<float>(), FloatBytes({-Inf}), false},
		{"FloatLargest", &Reflection::TypeOf<float>(), FloatBytes({std::numeric_limits<float>::max()}), true},
		{"VectorNaN", &Reflection::TypeOf<FVector>(), FloatBytes({1.f, NaN, 0.f}), false},
		{"RotatorInfinity", &Reflection::TypeOf<FRotator>(), FloatBytes({0.f, 0.f, Inf}), false},
		{"LinearColorNaN", &Reflection::TypeOf<FLinearColor>(), FloatBytes({0.f, 0.f, 0.f, NaN}), false},
		// The location of a forged reactivation: finite, but far outside the world.
		{"WholeFarOutside", &Whole, Int32Bytes({20, -2000000000, 1500000000}), false},
		{"WholeOneBeyond", &Whole, Int32Bytes({0, 0, Range + 1}), false},
		{"WholeOneBelow", &Whole, Int32Bytes({-Range - 1, 0, 0}), false},
		{"WholeAtTheRange", &Whole, Int32Bytes({Range, -Range, 0}), true},
		{"NormalZero", &Normal, Int16Bytes({0, 0, 0}), false},
		{"NormalTooLong", &Normal, Int16Bytes({32767, 32767, 0}), false},
		{"NormalBelowMinusOne", &Normal, Int16Bytes({-32768, 0, 0}), false},
		{"NormalUnit", &Normal, Int16Bytes({0, -32767, 0}), true},
		{"NormalRounded", &Normal, Int16Bytes({NetSerialize::QuantizeNormal(0.48f), NetSerialize::QuantizeNormal(0.64f),
								   NetSerialize::QuantizeNormal(-0.6f)}), true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FNetValue Out(*Case.Type);
		FNetReader Reader(Case.Bytes);
		EXPECT_EQ(NetSerialize::ReadValue(Reader, *Case.Type, Out.Get(), nullptr), Case.bDecodes);
		// The return value and the reader's error state have to agree, so a caller may test either
		// one.
		EXPECT_EQ(Reader.IsError(), !Case.bDecodes);
	}
}

TEST(NetSerialize, WritersMarkWhatNoReceiverTakesAndClampLocationsToTheWorld)
{
	constexpr float NaN = std::numeric_limits<float>::quiet_NaN();
	struct FCase
	{
		const char* Name;
		FNetTestPayload Payload;
		bool bSendable;
	};
	FNetTestPayload Sane;
	Sane.Whole = FVector(3.f, -4.f, 5.f);
	FNetTestPayload NaNFloat = Sane;
	NaNFloat.Ratio = NaN;
	FNetTestPayload InfiniteVector = Sane;
	InfiniteVector.Vector.Z = std::numeric_limits<float>::infinity();
	FNetTestPayload NaNWhole = Sane;
	NaNWhole.Whole.Y = NaN;
	FNetTestPayload ZeroNormal = Sane;
	ZeroNormal.Normal = FVector::ZeroVector;
	FNetTestPayload FarAway = Sane;
	// Being outside the world does not make a location unsendable: the writer pulls each component
	// back to the limit, unlike NaN, which has no nearest valid value.
	FarAway.Whole = FVector(2e9f, -3e6f, 0.f);
	const FCase Cases[] = {
		{"Sane", Sane, true},
		{"NaNFloat", NaNFloat, false},
		{"InfiniteVector", InfiniteVector, false},
		{"NaNWholeUnits", NaNWhole, false},
		{"ZeroNormal", ZeroNormal, false},
		{"LocationOutsideTheWorld", FarAway, true},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		FNetWriter Writer;
		// The payloads hold no objects, so writing and reading both work without an object map.
		NetSerialize::WriteValue(Writer, PayloadType(), &Case.Payload, nullptr);
		EXPECT_EQ(!Writer.HasUnsendable(), Case.bSendable);
		if (!Case.bSendable)
		{
			continue;
		}
		// Whatever a writer lets through, a reader takes.
		FNetValue Out(PayloadType());
		FNetReader Reader(Writer.GetBuffer());
		ASSERT_TRUE(NetSerialize::ReadValue(Reader, PayloadType(), Out.Get(), nullptr));
		const FVector Whole = static_cast<const FNetTestPayload*>(Out.Get())->Whole;
		// Z needs no clamp in the expectation because the sendable cases use 5 and 0 there.
		EXPECT_EQ(Whole, FVector(FMath::Clamp(Case.Payload.Whole.X, -HALF_WORLD_MAX, HALF_WORLD_MAX),
							 FMath::Clamp(Case.Payload.Whole.Y, -HALF_WORLD_MAX, HALF_WORLD_MAX), Case.Payload.Whole.Z));
	}
	// Reset must clear the mark along with the bytes; otherwise one bad value would make each
	// later message from a reused writer look unsendable.
	FNetWriter Reused;
	Reused.WriteFloat(NaN);
	Reused.Reset();
	EXPECT_FALSE(Reused.HasUnsendable());
}
