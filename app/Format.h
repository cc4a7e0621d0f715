// printf-style formatting into a string of whatever length the text needs.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatTextV(const char* format, std::va_list args);
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
