#pragma once

namespace sonavell {
// The shell's pictures live in a static library: their registration must be pulled in.
void initShellResources();
} // namespace sonavell
