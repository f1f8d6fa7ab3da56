// Picture decoding: a JPEG file through the library into the image store.
#pragma once

// Decodes a JPEG file into the image store: 1 on success (store open), 0
// after the reason was printed on standard error (store closed).
int DecodePicture(const char* name);

// Whether the last picture decoded had its rows read as planes and
// converted by the viewer (tests).
bool DecodedAsPlanes();
