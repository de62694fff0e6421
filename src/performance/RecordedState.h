#pragma once

#include <string>
#include <vector>

#include "src/performance/Performance.h"
#include "src/performance/PerformanceLines.h"

class ofApp;

// What a performance records of the instrument's state, one row per field: the lines it is kept in,
// how they are read and written, how the field is taken from the instrument and how it is put back.
// Reading, writing, capturing and applying a state all go through this table, in its order, which
// is the order of the lines in a file. Adding a recorded field is adding a row.
struct RecordedField {
  // The first word of each line the field is kept in; the first names the row.
  std::vector<std::string> keywords;
  // One line, whose keyword is one of the row's; false with the reader's error.
  bool (*read)(performance_lines::LineReader& in, PerformanceState& s);
  // Appends the field's lines (none when the state leaves it out).
  void (*write)(const PerformanceState& s, std::string& text);
  void (*capture)(const ofApp& app, PerformanceState& s);
  // Rows applied in order; nullptr where the field is put back before the state is, and why is said
  // at the row.
  void (*apply)(ofApp& app, const PerformanceState& s);
};

const std::vector<RecordedField>& recordedFields();

// The row that reads lines beginning with `keyword`, or nullptr.
const RecordedField* recordedFieldFor(const std::string& keyword);
