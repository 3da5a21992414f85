#pragma once

#include "UObjectMinimal.h"

#include <vector>

/// How a curve runs from a key to the next.
enum class ERichCurveInterpMode : uint8
{
	RCIM_Linear,
	RCIM_Constant,
	RCIM_Cubic,
};

/// One key of a float curve. Cubic keys take automatic tangents from their neighbours.
struct FRichCurveKey
{
	float Time = 0.f;
	float Value = 0.f;
	ERichCurveInterpMode InterpMode = ERichCurveInterpMode::RCIM_Linear;
	float ArriveTangent = 0.f; ///< Value per unit of time; set automatically.
	float LeaveTangent = 0.f;
};

/// Keys sorted by time; constant extrapolation before the first and after the last key.
class FRichCurve
{
public:
	/// Adds a key, keeping the keys sorted; a key at the same time replaces the one there.
	void AddKey(float Time, float Value, ERichCurveInterpMode Mode = ERichCurveInterpMode::RCIM_Linear);
	void Reset() { Keys.clear(); }
	float Eval(float InTime, float DefaultValue = 0.f) const;
	const std::vector<FRichCurveKey>& GetKeys() const { return Keys; }
	int32 GetNumKeys() const { return int32(Keys.size()); }

private:
	void AutoSetTangents();
	std::vector<FRichCurveKey> Keys;
};

/// A curve asset from a float to a float.
class UCurveFloat : public UObject
{
	DECLARE_CLASS(UCurveFloat, UObject)

public:
	FRichCurve FloatCurve;

	/// The curve's value at InTime; 0 for a curve without keys.
	float GetFloatValue(float InTime) const { return FloatCurve.Eval(InTime); }
};
