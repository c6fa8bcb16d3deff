#pragma once

// A form with two single-line fields, code and quantity, where Tab moves the focus from
// one to the next as in a dialog. Made once for the whole test program and never taken
// down (see TestFrame).

#include <windows.h>

#include <string>
#include <utility>

namespace velotrand::testing {

class TwoFieldForm {
 public:
  static TwoFieldForm& Instance();

  TwoFieldForm(const TwoFieldForm&) = delete;
  TwoFieldForm& operator=(const TwoFieldForm&) = delete;

  // Titles the form, empties both fields and brings the form to the foreground with the
  // keyboard focus in the first field.
  void Show(const std::string& title);

  // Both fields' texts once they equal `expected` or, failing that, after about two seconds
  // of handling the thread's messages as a dialog does.
  std::pair<std::wstring, std::wstring> FieldsWhenTheyAre(const std::pair<std::wstring, std::wstring>& expected);

 private:
  TwoFieldForm();
  std::pair<std::wstring, std::wstring> fields() const;
  void pump() const;

  HWND form_ = nullptr;
  HWND code_ = nullptr;
  HWND quantity_ = nullptr;
};

}  // namespace velotrand::testing
