#pragma once
// Properties of traces by kind.

// Module initialisation, in the fixed start-up order.
void InitModule_TraceProperty();

// Module shutdown, in the fixed order at exit; harmless when nothing was built.
void Shutdown_TraceProperty();
