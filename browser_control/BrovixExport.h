#pragma once

// Export decoration of the Brovix library: its own sources export, everyone else imports.
#if defined(BROVIX_BUILDING)
#define BROVIX_API __declspec(dllexport)
#else
#define BROVIX_API __declspec(dllimport)
#endif
