# Build-time resources: RCDATA blobs and string tables embedded in a program.
# (Filled in with the platform layer's resource mechanism.)
