#pragma once
// The application's module start-up and shutdown.

// The application's module shutdown, run from the after-procedure stack at the end.
void Shutdown_TSInitialize();
