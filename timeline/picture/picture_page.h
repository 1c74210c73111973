#pragma once

namespace timeline::picturepage {

// timeline_picture.html as built into the program, split where the events go:
// the page is `head`, the events as a JSON array, then `tail`.
extern const char* const head;
extern const char* const tail;

}  // namespace timeline::picturepage
