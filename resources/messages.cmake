# The extraction component's message catalogue: messages.txt compiled into
# the program's string table, so LoadStringA(nullptr, number, ...) finds each
# text. vr_archive links this library; the table's anchor keeps it in every
# program that links vr_archive.
add_library(vr_messages STATIC)
target_link_libraries(vr_messages PUBLIC vr_platform)
if(COMMAND vr_add_string_table)
  vr_add_string_table(vr_messages ${CMAKE_CURRENT_SOURCE_DIR}/messages.txt vr_message_table)
else()
  # A tree whose resource mechanism has not landed yet still configures; the
  # messages then read as empty texts.
  set_target_properties(vr_messages PROPERTIES LINKER_LANGUAGE CXX)
  target_sources(vr_messages PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/messages.txt)
endif()
