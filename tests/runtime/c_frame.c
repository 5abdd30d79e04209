/* Built without unwind tables (see CMakeLists.txt): an exception thrown by the callback cannot
   pass this frame and ends the program in std::terminate, as one thrown through a frame of
   GTK's event loop would. */
void call_through_c_frame(void (*callback)(void)) { callback(); }
