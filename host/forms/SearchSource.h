#pragma once
// The record set a search dialog lists: the data source's, opened when it is a closed
// query. A closed plain record set has nothing to list and is reported as an error.
namespace host {

class DataSource;
class RecordSet;

RecordSet* openForSearch(DataSource* source);

} // namespace host
