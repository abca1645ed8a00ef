#pragma once
// Start-up pieces of words and contexts; private to values/.

void init_global_context();
void init_base_object();
