#pragma once
// Shared code of the content-pipeline tools under tools/: each tool's main
// stays in tools/NAME.cpp, the work it does lives here so tests can reach it.
