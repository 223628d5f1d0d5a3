# The owconv arguments of each view that the golden files hold.
set(view_args_txt)
set(view_args_layout.txt --layout)
set(view_args_html -f html)
set(view_args_md -f md)
set(view_args_json -f json)
set(view_args_raw -f raw)
set(view_args_index --index)
