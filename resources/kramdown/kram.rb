# Converts Markdown read on standard input to an HTML fragment on standard output with
# kramdown. Warnings go to standard error. When kramdown cannot convert the text, a visible
# error paragraph is written instead and the exit status is 1.
require 'cgi'

STDIN.set_encoding(Encoding::UTF_8)
STDOUT.set_encoding(Encoding::UTF_8)

source = STDIN.read.to_s.dup.force_encoding(Encoding::UTF_8)
source = source.scrub("\uFFFD") unless source.valid_encoding?

begin
  require 'kramdown'
  document = Kramdown::Document.new(
    source,
    input: 'kramdown',
    auto_ids: true,
    syntax_highlighter: nil,
    html_to_native: false
  )
  STDOUT.write(document.to_html)
  document.warnings.each { |warning| STDERR.puts("kramdown: #{warning}") }
rescue LoadError, StandardError => e
  STDERR.puts("kramdown: #{e.class}: #{e.message}")
  STDOUT.write(%(<p><span class="vterrormsg">Kramdown could not convert this document: ) +
               %(#{CGI.escapeHTML(e.message)}</span></p>\n))
  exit 1
end
