# write_program_manifest(path): writes the programs that add_program
# registered, in their order, as JSON:
#
#   {"programs": [
#     {"name": "pgcd", "folder": "dialogues", "description": "...", "section": 1,
#      "reads": "answers", "reads_input": true, "filter": false},
#     ...]}
#
# "reads" is "answers", "text" or null; a filter is a program that reads a
# whole text. The file is rewritten only when its contents change.

# The text as a JSON string, quotes included.
function(json_string text out)
  string(REPLACE "\\" "\\\\" text "${text}")
  string(REPLACE "\"" "\\\"" text "${text}")
  string(REPLACE "\t" "\\t" text "${text}")
  set(${out} "\"${text}\"" PARENT_SCOPE)
endfunction()

function(write_program_manifest path)
  get_property(programs GLOBAL PROPERTY PROGRAMS)
  set(body "")
  set(separator "")
  foreach(program IN LISTS programs)
    get_target_property(folder ${program} PROGRAM_FOLDER)
    get_target_property(description ${program} PROGRAM_DESCRIPTION)
    get_target_property(section ${program} PROGRAM_SECTION)
    get_target_property(reads ${program} PROGRAM_READS)
    json_string("${program}" name_json)
    json_string("${folder}" folder_json)
    json_string("${description}" description_json)
    if(reads)
      json_string("${reads}" reads_json)
      set(reads_input true)
    else()
      set(reads_json null)
      set(reads_input false)
    endif()
    if(reads STREQUAL "text")
      set(filter true)
    else()
      set(filter false)
    endif()
    string(APPEND body "${separator}  {\"name\": ${name_json}, \"folder\": ${folder_json}, \"description\": ${description_json}, \"section\": ${section}, \"reads\": ${reads_json}, \"reads_input\": ${reads_input}, \"filter\": ${filter}}")
    set(separator ",\n")
  endforeach()
  file(CONFIGURE OUTPUT ${path} CONTENT "{\"programs\": [\n${body}\n]}\n" @ONLY)
endfunction()
