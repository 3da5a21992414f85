/*
 * Builds and samples keyed float curves. Adding a key keeps the list sorted by time and refreshes
 * the tangents; sampling relies on that order to find the segment around a time by binary search,
 * then holds, blends linearly or follows a cubic.
 */
#include "CurveFloat.h"

#include <algorithm>

IMPLEMENT_CLASS(UCurveFloat, "CurveFloat", "/Script/Engine", CLASS_Native, [](TClassBuilder<UCurveFloat>&) {})

void FRichCurve::AddKey(float Time, float Value, ERichCurveInterpMode Mode)
{
	const auto It = std::lower_bound(Keys.begin(), Keys.end(), Time, [](const FRichCurveKey& K, float T) { return K.Time < T; });
	if (It != Keys.end() && It->Time == Time)
	{
		It->Value = Value;
		It->InterpMode = Mode;
	}
	else
	{
		Keys.insert(It, FRichCurveKey{Time, Value, Mode});
	}
	// A new key also changes its neighbours' slopes, so the whole curve is redone.
	AutoSetTangents();
}

void FRichCurve::AutoSetTangents()
{
	// Interior keys take the slope between their neighbours; the end keys are flat.
	for (size_t Index = 0; Index < Keys.size(); ++Index)
	{
		float Tangent = 0.f;
		if (Index > 0 && Index + 1 < Keys.size())
		{
			const FRichCurveKey& Prev = Keys[Index - 1];
			const FRichCurveKey& Next = Keys[Index + 1];
			// The floor keeps nearly coincident keys from dividing by almost zero. Neighbours (0,
			// 0) and (2, 10) give slope 5.
			Tangent = (Next.Value - Prev.Value) / std::max(KINDA_SMALL_NUMBER, Next.Time - Prev.Time);
		}
		Keys[Index].ArriveTangent = Tangent;
		Keys[Index].LeaveTangent = Tangent;
	}
}

float FRichCurve::Eval(float InTime, float DefaultValue) const
{
	if (Keys.empty())
	{
		return DefaultValue;
	}
	if (InTime <= Keys.front().Time)
	{
		return Keys.front().Value;
	}
	if (InTime >= Keys.back().Time)
	{
		return Keys.back().Value;
	}
	// Upper is the first key later than InTime, so a time exactly on a key starts that key's
	// segment.
	const auto Upper = std::upper_bound(Keys.begin(), Keys.end(), InTime, [](float T, const FRichCurveKey& K) { return T < K.Time; });
	const FRichCurveKey& Key1 = *(Upper - 1);
	const FRichCurveKey& Key2 = *Upper;
	const float Diff = Key2.Time - Key1.Time;
	if (Diff <= 0.f || Key1.InterpMode == ERichCurveInterpMode::RCIM_Constant)
	{
		return Key1.Value;
	}
	const float Alpha = (InTime - Key1.Time) / Diff;
	if (Key1.InterpMode == ERichCurveInterpMode::RCIM_Linear)
	{
		return FMath::Lerp(Key1.Value, Key2.Value, Alpha);
	}
	// Cubic Hermite with the tangents scaled to the segment's length.
	const float M0 = Key1.LeaveTangent * Diff;
	const float M1 = Key2.ArriveTangent * Diff;
	const float A2 = Alpha * Alpha;
	const float A3 = A2 * Alpha;
	// With flat tangents, values 0 and 10 and Alpha 0.25, Key2 weighs 0.15625 and the result is
	// 1.5625.
	return (2.f * A3 - 3.f * A2 + 1.f) * Key1.Value + (A3 - 2.f * A2 + Alpha) * M0 + (-2.f * A3 + 3.f * A2) * Key2.Value + (A3 - A2) * M1;
}
