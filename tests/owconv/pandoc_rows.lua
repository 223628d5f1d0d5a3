-- For the pandoc check: a table reads as the lines it was typed as, one
-- per row with its cells joined by tabs, and a block quote as the blocks
-- inside it, so that the plain text can be compared line for line.
function Table(t)
  local lines = {}
  local function add(row)
    local inlines = {}
    for i, cell in ipairs(row.cells) do
      if i > 1 then inlines[#inlines + 1] = pandoc.Str("\t") end
      for _, x in ipairs(pandoc.utils.blocks_to_inlines(cell.contents)) do
        inlines[#inlines + 1] = x
      end
    end
    lines[#lines + 1] = pandoc.Plain(inlines)
  end
  for _, row in ipairs(t.head.rows) do add(row) end
  for _, body in ipairs(t.bodies) do
    for _, row in ipairs(body.body) do add(row) end
  end
  return lines
end

function BlockQuote(b)
  return b.content
end
