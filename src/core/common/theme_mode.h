#pragma once

// The two looks of the app; the app starts dark.
enum class ThemeMode { Dark, Light };
