/*
 * Evaluates one curve of linear, constant and cubic keys between, on and outside its key times,
 * and an empty curve, which gives 0.
 */
#include "CurveFloat.h"

#include <gtest/gtest.h>

TEST(CurveFloat, InterpolatesAndExtrapolatesConstant)
{
	UCurveFloat* Curve = NewObject<UCurveFloat>();
	EXPECT_EQ(Curve->GetFloatValue(3.f), 0.f);
	Curve->FloatCurve.AddKey(1.f, 10.f);
	Curve->FloatCurve.AddKey(3.f, 30.f, ERichCurveInterpMode::RCIM_Constant);
	Curve->FloatCurve.AddKey(5.f, 0.f, ERichCurveInterpMode::RCIM_Cubic);
	Curve->FloatCurve.AddKey(7.f, 10.f);
	struct FCase
	{
		const char* Name;
		float Time, Expected;
	};
	// A segment uses the mode of its left key: 4.9 still holds 30, and 5 gives the next key's 0.
	const FCase Cases[] = {
		{"BeforeFirst", -100.f, 10.f},
		{"Linear", 2.f, 20.f},
		{"Constant", 4.9f, 30.f},
		{"OnKey", 5.f, 0.f},
		{"CubicMid", 6.f, 3.75f}, // Hermite: tangent at 5 is (10 - 30) / 4 per unit, at 7 (last key) flat
		{"AfterLast", 1000.f, 10.f},
	};
	for (const FCase& Case : Cases)
	{
		SCOPED_TRACE(Case.Name);
		EXPECT_NEAR(Curve->GetFloatValue(Case.Time), Case.Expected, 1e-5f);
	}
	Curve->MarkPendingKill();
}
