# Input: injection and the focused control (stand-ins in headers for now).
