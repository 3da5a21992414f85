#pragma once

#include "CoreTypes.h"

#include <string>

/// The progress of a long run, for a terminal: nothing in the first QuietSeconds of wall time (a
/// short run stays silent), then one line rewritten in place at most every IntervalSeconds, which
/// Finish clears.
class FProgressLine
{
public:
	/// Seconds of wall time before the line first shows.
	static constexpr double QuietSeconds = 3.0;
	/// Seconds of wall time between two updates of the line.
	static constexpr double IntervalSeconds = 0.5;

	/// TotalSeconds: the seconds of play the run takes.
	explicit FProgressLine(double InTotalSeconds) : TotalSeconds(InTotalSeconds) {}

	/// The text to write after a frame, WallSeconds since the run began and PlayedSeconds of play
	/// done; empty when nothing is due.
	std::string Update(double WallSeconds, double PlayedSeconds);
	/// The text that clears the line; empty when it never showed.
	std::string Finish() const;

private:
	double TotalSeconds;
	double LastShown = -1.0; ///< Wall seconds of the last update; below 0 before the first.
};
