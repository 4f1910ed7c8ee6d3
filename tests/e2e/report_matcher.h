// Checks the form of the fatal error report.
#ifndef TESTS_E2E_REPORT_MATCHER_H
#define TESTS_E2E_REPORT_MATCHER_H

#include <gtest/gtest.h>

#include <string>

// Success when REPORT is exactly one fatal report for the error line
// "CLASS: MESSAGE": the header with the detection address, the error line,
// a trace line for the detection address, at most 16 more trace lines, and
// an empty line; every line ends with CR LF.
testing::AssertionResult IsReport(const std::string& report, const std::string& error_line);

// Number of trace lines of a well-formed report.
std::size_t TraceLines(const std::string& report);

#endif
