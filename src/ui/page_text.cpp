#include "ui/page_text.h"

namespace velotrand::ui {

// A stand-in until the control page is built into the program.
std::string_view PageText() {
  return R"(<!doctype html>
<html lang="es">
<meta charset="utf-8">
<title>Velotrand · esta PC</title>
<body>
<p>Velotrand</p>
<script>
const TOKEN = "{{Token}}";
</script>
</body>
</html>
)";
}

}  // namespace velotrand::ui
