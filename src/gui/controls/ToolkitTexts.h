// The toolkit's own texts that a student can meet, in Russian like every other text of the
// program: the context menus of edit fields (the answer field, the results window's fields) and of
// scroll bars. The texts live in the string table (resources/strings/toolkit.txt).
#pragma once

namespace velk {

// Installs the Russian texts into the application (once; later calls do nothing).
void InstallToolkitTexts();

}  // namespace velk
