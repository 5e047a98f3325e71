// Entry of Quillon: hands the process to the runtime wrapper's secondary-process entry.
#include <windows.h>

#include "Tollbrae.h"

int main(int argc, char** argv) { return Cef_SepratationProcess_Main(GetModuleHandleA(nullptr), argc, argv); }
