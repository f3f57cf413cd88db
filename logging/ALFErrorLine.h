// The one place the framework reports its own failures: an "ALF Error: " line on
// standard output. It never throws.
#pragma once

void ALFWriteErrorLine(const char* text) noexcept;
