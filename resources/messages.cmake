# The extraction component's message catalogue: messages.txt compiled into
# the program's string table, so LoadStringA(nullptr, number, ...) finds each
# text. vr_archive links this library; the table's anchor keeps it in every
# program that links vr_archive.
if(COMMAND vr_add_string_table)
  add_library(vr_messages STATIC)
  target_link_libraries(vr_messages PUBLIC vr_platform)
  vr_add_string_table(vr_messages ${CMAKE_CURRENT_SOURCE_DIR}/messages.txt vr_message_table)
else()
  # A tree whose resource mechanism has not landed yet still configures; the
  # messages then read as empty texts.
  add_library(vr_messages INTERFACE)
  target_link_libraries(vr_messages INTERFACE vr_platform)
endif()
