#pragma once
// Duro's start-up, called by the components that bring it.

// The graphics component: the face words and the face-to-image conversion.
void init_duro_graphics();
