#!/usr/bin/perl
# Turns the statements one request made, as PostgreSQL's statement log shows
# them (log_statement = all, log_line_prefix = '@velmora@%a@ '), into a
# pgbench script that sends the same statement texts with their parameters
# written in place, some of them varied per transaction:
#
#   replay_script.pl LOG RULES > script.sql
#
# LOG is the part of the server log written during the request; records of
# the application "psql" are left out. RULES holds tab-separated lines:
#   set <pgbench meta-command>   copied to the head of the script
#   value <literal> <expression> a parameter equal to the literal becomes
#                                the expression
#   keep <literal>               a parameter left as it was logged
#   fresh <token>                each occurrence of the token inside a
#                                parameter becomes a text fresh per
#                                transaction, and every other UUID a UUID
#                                derived from it (for values the service
#                                generates, such as new ids and versions)
# Parameters without a rule stay as logged, UUID-shaped ones cast to uuid.
# Several statements are sent in one pipeline, a closing COMMIT after it, as
# the service sends a unit of work.
use strict;
use warnings;

my ($log_file, $rules_file) = @ARGV;
die "usage: replay_script.pl LOG RULES\n" unless defined $rules_file;

my (@head, %value, %keep, $fresh);
open my $rules, '<', $rules_file or die "$rules_file: $!\n";
while (my $line = <$rules>) {
  chomp $line;
  next if $line eq '';
  my ($kind, @rest) = split /\t/, $line, -1;
  if ($kind eq 'set') { push @head, $rest[0]; }
  elsif ($kind eq 'value') { $value{$rest[0]} = $rest[1]; }
  elsif ($kind eq 'keep') { $keep{$rest[0]} = 1; }
  elsif ($kind eq 'fresh') { $fresh = $rest[0]; }
  else { die "unknown rule '$kind'\n"; }
}
close $rules;

# Log records: a prefixed line and the lines of a statement that go on.
my @records;
open my $log, '<', $log_file or die "$log_file: $!\n";
while (my $line = <$log>) {
  if ($line =~ /^\@velmora\@([^@]*)\@ (\w+):  (.*)$/s) {
    push @records, { app => $1, kind => $2, text => $3 };
  } elsif (@records) {
    $records[-1]{text} .= $line;
  }
}
close $log;

my @statements;
for my $record (@records) {
  next if $record->{app} eq 'psql';
  (my $text = $record->{text}) =~ s/\n\z//;
  if ($record->{kind} eq 'LOG'
      && $text =~ /^(?:execute [^:]*|statement): (.*)$/s) {
    push @statements, { text => $1, parameters => {} };
  } elsif ($record->{kind} eq 'DETAIL' && @statements
      && $text =~ /^parameters: (.*)$/s) {
    my $list = $1;
    while ($list =~ /\$(\d+) = (NULL|'((?:[^']|'')*)')/g) {
      my ($number, $raw, $quoted) = ($1, $2, $3);
      $statements[-1]{parameters}{$number} =
          $raw eq 'NULL' ? undef : ($quoted =~ s/''/'/gr);
    }
  } elsif ($record->{kind} eq 'ERROR') {
    die "the logged request failed: $text\n";
  }
}
die "no statement in the log\n" unless @statements;

my $uuid = qr/^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/;
my (%derived, $used_fresh);
my $next_derived = 0;
sub quoted { my ($text) = @_; return "'" . ($text =~ s/'/''/gr) . "'"; }
sub expression {
  my ($v) = @_;
  return 'NULL' unless defined $v;
  return $value{$v} if exists $value{$v};
  my $cast = $v =~ $uuid ? '::uuid' : ($v =~ /^[\[{]/ ? '::json' : '');
  return quoted($v) . $cast if $keep{$v} || !defined $fresh;
  if ($v =~ $uuid) {
    $derived{$v} //= ++$next_derived;
    $used_fresh = 1;
    return "md5(current_setting('velmora.run') || 'u$derived{$v}')::uuid";
  }
  return quoted($v) . $cast if index($v, $fresh) < 0;
  $used_fresh = 1;
  my @parts = map { quoted($_) } split /\Q$fresh\E/, $v, -1;
  return '(' . join(" || current_setting('velmora.run') || ", @parts) . ")$cast";
}

my @lines;
for my $statement (@statements) {
  my $text = $statement->{text};
  $text =~ s/\$(\d+)\b/exists $statement->{parameters}{$1}
      ? expression($statement->{parameters}{$1}) : "\$$1"/ge;
  $text .= ';' unless $text =~ /;\s*\z/;
  push @lines, $text;
}
my $commit = @lines > 1 && $lines[-1] =~ /^COMMIT;$/ ? pop @lines : undef;
my $pipeline = @lines > 1;
if ($used_fresh) {
  push @head, '\set run random(1, 9000000000000000000)';
  # After the BEGIN, where there is one, so that it runs in the same block.
  splice @lines, ($lines[0] =~ /^BEGIN\b/ ? 1 : 0), 0,
      "SELECT set_config('velmora.run', :run::text, false);";
  $pipeline = 1;
}
print "$_\n" for @head;
print "\\startpipeline\n" if $pipeline;
print "$_\n" for @lines;
print "\\endpipeline\n" if $pipeline;
print "$commit\n" if defined $commit;
