"""The grader of the twenty console programs: finds a class's submissions,
compiles them, runs the programs' cases against them, and reports.

Modules, one per concern:
    manifest     the programs and their cases, read from the build tree
    submissions  what PATH holds: students, their sources or executables
    archive      safe extraction of a class's or a student's archive
    compiler     compiling a student's sources
    running      running cases against a folder of programs, their facts
    confine      the confinement: the launcher, its limits, the sessions
    scoring      tallies, verdicts, merged differences
    hints        the plain words for a difference or a run's end
    text         escaping what a student's program wrote
    course       a course file's assignments: programs, weights, scale
    report       the pages and results.json
    terminal     the table and the verdict on the terminal, the progress line
    exports      --json and --junit; the gradebook, the platform's
                 worksheets and feedback zip
    cli          ./grade's command line
"""
