// The arena's CSV tables, as they are held in memory, read into columns for
// a pandas DataFrame without pandas' reader: a column whose fields are all
// whole numbers is int64 (uint64 past it), one with numbers and empty
// fields float64 with NaN, anything else text, as pandas itself reads the
// same file.
#ifndef TORVASIN_PYTHON_COLUMNS_H
#define TORVASIN_PYTHON_COLUMNS_H

#include <pybind11/pybind11.h>

#include <string_view>

namespace torvasin::python {

// {name: numpy array} in the table's column order; lines that start with
// '#' (an interrupted batch's last line) are left out.
pybind11::dict ReadColumns(std::string_view csv);

}  // namespace torvasin::python

#endif  // TORVASIN_PYTHON_COLUMNS_H
