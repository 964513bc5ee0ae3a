// OpenRecord: what an open record set shares with the field objects it hands out: the
// query's rows, standing on the first record, and the values appended to its fields
// since it was read.
#pragma once

#include <map>
#include <memory>

#include "platform/database/provider.h"

namespace kelvo::database {

struct OpenRecord {
  std::unique_ptr<Rows> rows;  // null once the record set is closed
  Text provider;               // the source of failures about this record
  std::map<size_t, FieldValue> changed;

  bool open() const { return rows != nullptr; }
  // Raises 3704 when closed, and 3021 when no record is current.
  Rows& Current() const;
};

}  // namespace kelvo::database
