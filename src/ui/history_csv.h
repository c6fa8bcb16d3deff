#pragma once

#include <string>

#include "agent/event.h"
#include "archive/calendar.h"

// The history as a CSV file that Excel opens with Spanish regional settings,
// byte for byte as the page writes it: UTF-8 with a byte-order mark, ";"
// between quoted fields, CR LF after every record, dates in this PC's time.
namespace velotrand::ui {

// The byte-order mark and the header record.
std::string CsvStart();
// One event's record.
std::string CsvRecord(const agent::Event& event);
// "velotrand-escaneos-<from>-<to>.csv"; one day is named once, as the page names it.
std::string CsvFileName(archive::Date from, archive::Date to);

}  // namespace velotrand::ui
